#include "Core/ResolverService.h"

#include "Core/Application.h"
#include "Core/Environment.h"
#include "Core/EnvironmentProvider.h"
#include "Core/ObjectLevels.h"
#include "Core/Resolver.h"
#include "Core/ResolverObject.h"
#include "Core/ResolverServiceDetail.h"

#include <google/protobuf/message.h>

#include <atomic>
#include <stdexcept>

namespace Core {

namespace rpc = morvadelle::tarqo::rpc::Core;

namespace {

std::atomic<PythonTypeNameFunction> pythonTypeName{nullptr};

// Packs the object's configuration or state into the answer, if the object gives a copy.
template <typename Lock, typename Clone>
void PackCopy([[maybe_unused]] Lock heldLock, Clone clone, google::protobuf::Any& response) {
	MessagePtr copy = clone();
	if (copy)
		response.PackFrom(*copy);
}

} // namespace

namespace ResolverServiceDetail {

bool PythonNamesWanted(bool asked) {
	return asked && pythonTypeName.load() && EnvironmentProviders::GetEnvironment(nullptr);
}

// The interpreter lock is taken for the conversion alone, never around resolver work.
std::string PythonTypeName(const std::shared_ptr<ResolverObject>& object) {
	auto function = pythonTypeName.load();
	auto environment = EnvironmentProviders::GetEnvironment(nullptr);
	if (!function || !environment)
		throw std::runtime_error("No Python environment to name the type of " + object->ID());
	if (!environment->Enter())
		throw std::runtime_error("Unable to enter " + environment->Description());
	struct Leave {
		Environment& environment;
		~Leave() { environment.Leave(); }
	} leave{*environment};
	return function(object);
}

std::vector<std::shared_ptr<ResolverObject>> ResolverChildren(const ResolverObject& object) {
	std::vector<std::shared_ptr<ResolverObject>> children;
	for (auto& child : object.Children())
		if (child->IsObjectLevel(ObjectLevel::CoreResolverObject))
			children.push_back(std::static_pointer_cast<ResolverObject>(child));
	return children;
}

} // namespace ResolverServiceDetail

using namespace ResolverServiceDetail;

void SetPythonTypeNameFunction(PythonTypeNameFunction function) { pythonTypeName.store(function); }

void DescribeType(const std::shared_ptr<ResolverObject>& object, rpc::TypeDescription& type, bool withPython) {
	uint32_t level = object->GetObjectLevel();
	if (level != ObjectLevel::CoreResolverObject) {
		type.set_knowntype(static_cast<rpc::KnownTypes>(level));
		return;
	}
	if (withPython) {
		auto name = PythonTypeName(object);
		if (name == "tarqo.Core.ResolverObject")
			type.set_knowntype(rpc::CoreResolverObject);
		else
			type.set_typestring(name);
		return;
	}
	type.set_knowntype(rpc::CoreResolverObject);
}

rpc::ObjectInfo DescribeObject(Resolver& resolver, const std::shared_ptr<ResolverObject>& object,
                               rpc::ObjectQuery::URITypes uriType, bool withPython, bool skipRelationships) {
	rpc::ObjectInfo info;
	object->ExpectInitialized();
	info.set_id(object->ID());
	try {
		switch (uriType) {
		case rpc::ObjectQuery::Normal:
			info.set_uri(resolver.URITo(object));
			break;
		case rpc::ObjectQuery::Exact:
			info.set_uri(object->URITo(true));
			break;
		case rpc::ObjectQuery::Shortest:
			info.set_uri(resolver.ShortestURITo(object));
			break;
		case rpc::ObjectQuery::Absolute:
			info.set_uri(resolver.AbsoluteURITo(object));
			break;
		case rpc::ObjectQuery::ShortestAbsolute:
			info.set_uri(resolver.ShortestAbsoluteURITo(object));
			break;
		default:
			break;
		}
	} catch (const Resolver::ObjectNotFoundException&) {
		info.clear_uri();
	}
	info.set_uuid(object->UUID().ToString());
	if (!skipRelationships) {
		for (auto& parent : object->Parents())
			if (parent->IsObjectLevel(ObjectLevel::CoreResolverObject))
				info.add_parents(static_cast<ResolverObject&>(*parent).URITo(true));
		for (auto& child : ResolverChildren(*object))
			info.add_children(child->URITo(true));
	}
	DescribeType(object, *info.mutable_type(), withPython);
	return info;
}

ResolverService::ResolverService(Application* app) : application(app), applicationOwner(app->weak_from_this()) {}

ResolverService::~ResolverService() = default;

grpc::Service* ResolverService::GetGRPCService() { return static_cast<rpc::Resolver::Service*>(this); }

std::shared_ptr<Resolver> ResolverService::GetResolver() const {
	auto owner = applicationOwner.lock();
	if (!owner)
		throw std::runtime_error("The application of the resolver service is gone");
	auto resolver = application->GetResolver();
	if (!resolver)
		throw std::runtime_error("The application has no resolver");
	return resolver;
}

grpc::Status ResolverService::Query(grpc::ServerContext*, const rpc::ObjectQuery* request, rpc::QueryResult* response) {
	return Answer([&] {
		bool withPython = PythonNamesWanted(request->getpythontype());
		auto resolver = GetResolver();
		for (auto& object : resolver->Query(*request))
			*response->add_objects() =
			    DescribeObject(*resolver, object, request->responseuritype(), withPython, request->skiprelationships());
	});
}

grpc::Status ResolverService::Resolve(grpc::ServerContext*, const rpc::ObjectQuery* request, rpc::ObjectInfo* response) {
	return Answer([&] {
		bool withPython = PythonNamesWanted(request->getpythontype());
		auto resolver = GetResolver();
		auto object = resolver->Resolve(*request);
		*response = DescribeObject(*resolver, object, request->responseuritype(), withPython, request->skiprelationships());
	});
}

grpc::Status ResolverService::ResolveMany(grpc::ServerContext*, const rpc::WatchRequest* request,
                                          rpc::ResolveManyResults* response) {
	return Answer([&] {
		auto resolver = GetResolver();
		for (const auto& query : request->objects()) {
			auto* result = response->add_results();
			try {
				bool withPython = PythonNamesWanted(query.getpythontype());
				auto object = resolver->Resolve(query);
				*result->mutable_object() =
				    DescribeObject(*resolver, object, query.responseuritype(), withPython, query.skiprelationships());
			} catch (const std::exception& e) {
				result->set_exception(e.what());
			}
		}
	});
}

grpc::Status ResolverService::GetObjectConfiguration(grpc::ServerContext*, const rpc::ObjectQuery* request,
                                                     google::protobuf::Any* response) {
	return Answer([&] {
		auto object = GetResolver()->Resolve(*request);
		PackCopy(object->LockConfigurationRead(), [&] { return object->CloneConfiguration(); }, *response);
	});
}

grpc::Status ResolverService::GetObjectState(grpc::ServerContext*, const rpc::ObjectQuery* request,
                                             google::protobuf::Any* response) {
	return Answer([&] {
		auto object = GetResolver()->Resolve(*request);
		PackCopy(object->LockStateRead(), [&] { return object->CloneState(); }, *response);
	});
}

} // namespace Core
