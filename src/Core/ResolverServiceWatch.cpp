#include "Core/ResolverService.h"

#include "Core/Callback.h"
#include "Core/Crypto/Hash.h"
#include "Core/Logger.h"
#include "Core/ObjectLevels.h"
#include "Core/Resolver.h"
#include "Core/ResolverObject.h"
#include "Core/ResolverServiceDetail.h"
#include "Core/Util/Thread.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Core {

namespace rpc = morvadelle::tarqo::rpc::Core;
using namespace ResolverServiceDetail;

namespace {

constexpr const char* kTag = "ResolverService";
// Entries per stream message.
constexpr int kBatchSize = 19;
// Longest idle wait of a watch before it looks whether its client is still there.
constexpr uint64_t kIdleWaitMilliseconds = 2000;

// The SHA-1 of the message's serialised form, as 40 lowercase hexadecimal digits.
std::string HashMessage(const google::protobuf::Message& message) {
	std::string bytes;
	if (!message.SerializeToString(&bytes))
		throw std::runtime_error("Could not serialize message to string");
	auto digest = Crypto::HashSHA1(BytesView(bytes.data(), bytes.size()));
	std::string text(digest.size() * 2, '0');
	static constexpr char kDigits[] = "0123456789abcdef";
	for (std::size_t i = 0; i < digest.size(); ++i) {
		text[2 * i] = kDigits[digest[i] >> 4];
		text[2 * i + 1] = kDigits[digest[i] & 0xf];
	}
	return text;
}

// One watch call's values waiting to be sent, newest per query, and its registrations.
template <typename Message>
struct WatchState {
	std::mutex mutex;
	Event pendingEvent{false, false};
	std::map<std::size_t, Message> pending;
	// Per query URI, the hash of the value the client says it holds.
	std::unordered_map<std::string, std::string> suppressionHashes;
	// Touched by the watch call's thread only; dropping them ends the registrations.
	std::vector<CallbackHandle> handlers;

	// Keeps the message as the query's pending value unless the client holds it already; a
	// message without hash is always kept.
	void Offer(std::size_t position, Message message) {
		{
			std::lock_guard lock(mutex);
			if (!message.hash().empty() && Suppressed(message.query().uri(), message.hash()))
				return;
			pending[position] = std::move(message);
		}
		pendingEvent.Set();
	}

private:
	bool Suppressed(const std::string& uri, const std::string& hash) {
		auto entry = suppressionHashes.find(uri);
		if (entry == suppressionHashes.end())
			return false;
		if (entry->second == hash) {
			Log(kTag).v() << "Suppressed update for " << uri;
			return true;
		}
		Log(kTag).v() << "Now " << uri << " has hash " << hash << " instead of " << entry->second;
		suppressionHashes.erase(entry);
		return false;
	}
};

template <typename Message>
using StatePtr = std::shared_ptr<WatchState<Message>>;

// What a watch needs of its method: the callback that reports changes of the watched value, and a
// handler that produces the value and offers it.
template <typename Message>
struct WatchKind {
	Callback<void()>& (*callbackOf)(ResolverObject& object);
	std::function<void()> (*makeHandler)(const StatePtr<Message>& state, const rpc::ObjectQuery& query,
	                                     const std::shared_ptr<ResolverObject>& object, std::size_t position,
	                                     const std::shared_ptr<Resolver>& resolver);
};

std::function<void()> ChildrenHandler(const StatePtr<rpc::WatchResult>& state, const rpc::ObjectQuery& query,
                                      const std::shared_ptr<ResolverObject>& object, std::size_t position,
                                      const std::shared_ptr<Resolver>& resolver) {
	return [weakState = std::weak_ptr(state), query, weakObject = std::weak_ptr(object), position,
	        weakResolver = std::weak_ptr(resolver)] {
		auto object = weakObject.lock();
		if (!object)
			return;
		rpc::WatchResult result;
		*result.mutable_query() = query;
		try {
			auto resolver = weakResolver.lock();
			if (!resolver)
				throw std::runtime_error("The application has no resolver");
			for (auto& child : ResolverChildren(*object))
				*result.mutable_result()->add_objects() =
				    DescribeObject(*resolver, child, query.responseuritype(), false, query.skiprelationships());
		} catch (const std::exception& e) {
			result.set_exception(e.what());
		}
		if (result.has_result())
			result.set_hash(HashMessage(result.result()));
		if (auto state = weakState.lock())
			state->Offer(position, std::move(result));
	};
}

// A handler that packs a copy of the object's configuration or state, taken under its reader lock.
template <bool Configuration>
std::function<void()> ValueHandler(const StatePtr<rpc::WatchUpdate>& state, const rpc::ObjectQuery& query,
                                   const std::shared_ptr<ResolverObject>& object, std::size_t position,
                                   const std::shared_ptr<Resolver>&) {
	return [weakState = std::weak_ptr(state), query, weakObject = std::weak_ptr(object), position] {
		auto object = weakObject.lock();
		if (!object)
			return;
		rpc::WatchUpdate update;
		{
			MessagePtr copy;
			if constexpr (Configuration) {
				auto lock = object->LockConfigurationRead();
				copy = query.sendfullvalue() ? object->CloneConfiguration() : object->CloneConfigurationLite();
			} else {
				auto lock = object->LockStateRead();
				copy = object->CloneState();
			}
			if (!copy)
				return;
			update.mutable_update()->PackFrom(*copy);
		}
		*update.mutable_query() = query;
		update.set_hash(HashMessage(update.update()));
		if (auto state = weakState.lock())
			state->Offer(position, std::move(update));
	};
}

rpc::WatchResult* AddEntry(rpc::WatchResults& batch) { return batch.add_result(); }
int EntryCount(const rpc::WatchResults& batch) { return batch.result_size(); }
rpc::WatchUpdate* AddEntry(rpc::WatchUpdates& batch) { return batch.add_updates(); }
int EntryCount(const rpc::WatchUpdates& batch) { return batch.updates_size(); }

// Builds the child tree of a GetChildTree request: every object once, children sorted by ID,
// marked when they are of a filtered type and, with pruning, kept only when they or an object
// below them are.
class ChildTreeBuilder {
public:
	ChildTreeBuilder(const rpc::GetChildTreeRequest& request, bool withPython)
	    : sendTypes(request.sendtypes()), prune(request.pruneobjectswithnochildrenofbaseclassfilter()),
	      withPython(withPython) {
		for (const auto& filter : request.baseclassfilter()) {
			if (filter.has_knowntype())
				levels.push_back(static_cast<uint32_t>(filter.knowntype()));
			else if (filter.has_typestring())
				names.insert(filter.typestring());
		}
	}

	void Fill(const std::shared_ptr<ResolverObject>& object, rpc::ChildTree& node, bool& foundBelow) {
		node.set_id(object->ID());
		if (sendTypes)
			DescribeType(object, *node.mutable_type(), withPython);
		node.set_derivedfrombaseclassfilter(Matches(object));
		std::vector<std::pair<std::string, std::shared_ptr<ResolverObject>>> children;
		for (auto& child : ResolverChildren(*object))
			children.emplace_back(child->ID(), child);
		std::stable_sort(children.begin(), children.end(),
		                 [](const auto& a, const auto& b) { return a.first < b.first; });
		for (auto& [id, child] : children) {
			if (!visited.insert(child).second)
				continue;
			rpc::ChildTree sub;
			bool below = false;
			Fill(child, sub, below);
			bool keep = sub.derivedfrombaseclassfilter() || below;
			if (!prune || keep)
				*node.add_children() = std::move(sub);
			if (keep)
				foundBelow = true;
		}
	}

private:
	bool Matches(const std::shared_ptr<ResolverObject>& object) const {
		if (levels.empty() && names.empty())
			return true;
		for (uint32_t level : levels)
			if (object->IsObjectLevel(level))
				return true;
		return !names.empty() && withPython && names.count(PythonTypeName(object));
	}

	bool sendTypes;
	bool prune;
	bool withPython;
	std::vector<uint32_t> levels;
	std::set<std::string> names;
	// Held, so that an address is never reused during the walk.
	std::unordered_set<std::shared_ptr<ResolverObject>> visited;
};

} // namespace

template <typename Message, typename Batch, typename Kind>
grpc::Status ResolverService::Watch(const char* method, grpc::ServerContext* context, const rpc::WatchRequest& request,
                                    grpc::ServerWriter<Batch>* writer, const Kind& kind) {
	Util::Thread::SetCurrentThreadName(method);
	{
		Log line(kTag);
		auto& out = line.v();
		out << method << " started";
		for (const auto& query : request.objects())
			out << ' ' << query.uri();
	}
	try {
		auto state = std::make_shared<WatchState<Message>>();
		auto resolver = GetResolver();
		for (int i = 0; i < request.objects_size(); ++i) {
			const auto& query = request.objects(i);
			try {
				auto object = resolver->Resolve(query);
				if (!query.suppresshash().empty()) {
					std::lock_guard lock(state->mutex);
					state->suppressionHashes[query.uri()] = query.suppresshash();
				}
				auto handler = kind.makeHandler(state, query, object, static_cast<std::size_t>(i), resolver);
				state->handlers.push_back(kind.callbackOf(*object).Add(handler));
				handler();
			} catch (const std::exception& e) {
				Batch batch;
				auto* entry = AddEntry(batch);
				*entry->mutable_query() = query;
				entry->set_exception(e.what());
				writer->Write(batch);
			}
		}
		for (;;) {
			if (stopping.load())
				break;
			Event* events[] = {&stopEvent, &state->pendingEvent};
			Event::WaitForMultiple(events, 2, kIdleWaitMilliseconds);
			if (context->IsCancelled() || stopping.load())
				break;
			// Held back while updates are paused; a client that goes away meanwhile is still noticed.
			bool open;
			while (!(open = updateGate.WaitFor(kIdleWaitMilliseconds)) && !context->IsCancelled() && !stopping.load()) {
			}
			if (!open)
				break;
			std::map<std::size_t, Message> taken;
			{
				std::lock_guard lock(state->mutex);
				taken.swap(state->pending);
			}
			if (taken.empty())
				continue;
			Log(kTag).v() << method << " sends " << taken.size() << " updates";
			Batch batch;
			for (auto& entry : taken) {
				*AddEntry(batch) = std::move(entry.second);
				if (EntryCount(batch) == kBatchSize) {
					writer->Write(batch);
					batch.Clear();
				}
			}
			if (EntryCount(batch))
				writer->Write(batch);
		}
	} catch (const std::exception& e) {
		Log(kTag).v() << method << " finished with error: " << e.what();
		return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, e.what());
	}
	Log(kTag).v() << method << " finished";
	return grpc::Status::OK;
}

grpc::Status ResolverService::WatchChildren(grpc::ServerContext* context, const rpc::WatchRequest* request,
                                            grpc::ServerWriter<rpc::WatchResults>* writer) {
	static const WatchKind<rpc::WatchResult> kind{[](ResolverObject& o) -> Callback<void()>& { return o.OnLinksChanged(); },
	                                              &ChildrenHandler};
	return Watch<rpc::WatchResult>("WatchChildren", context, *request, writer, kind);
}

grpc::Status ResolverService::WatchObjectConfiguration(grpc::ServerContext* context, const rpc::WatchRequest* request,
                                                       grpc::ServerWriter<rpc::WatchUpdates>* writer) {
	static const WatchKind<rpc::WatchUpdate> kind{
	    [](ResolverObject& o) -> Callback<void()>& { return o.OnConfigurationMutation(); }, &ValueHandler<true>};
	return Watch<rpc::WatchUpdate>("WatchObjectConfiguration", context, *request, writer, kind);
}

grpc::Status ResolverService::WatchObjectState(grpc::ServerContext* context, const rpc::WatchRequest* request,
                                               grpc::ServerWriter<rpc::WatchUpdates>* writer) {
	static const WatchKind<rpc::WatchUpdate> kind{[](ResolverObject& o) -> Callback<void()>& { return o.OnStateMutation(); },
	                                              &ValueHandler<false>};
	return Watch<rpc::WatchUpdate>("WatchObjectState", context, *request, writer, kind);
}

grpc::Status ResolverService::GetChildTree(grpc::ServerContext*, const rpc::GetChildTreeRequest* request,
                                           rpc::GetChildTreeResponse* response) {
	return Answer([&] {
		const auto& root = request->root();
		bool withPython = PythonNamesWanted(root.getpythontype());
		rpc::ObjectQuery rootQuery;
		rootQuery.set_uri(root.uri());
		rootQuery.set_relativeto(root.relativeto());
		auto object = GetResolver()->Resolve(rootQuery);
		ChildTreeBuilder builder(*request, withPython);
		bool foundBelow = false;
		builder.Fill(object, *response->mutable_result(), foundBelow);
	});
}

void ResolverService::Shutdown() {
	std::lock_guard lock(gateMutex);
	stopping.store(true);
	stopEvent.Set();
	updateGate.Set();
}

void ResolverService::Restart() {
	std::lock_guard lock(gateMutex);
	stopping.store(false);
	stopEvent.Reset();
	UpdateGate();
}

void ResolverService::PauseUpdates() {
	std::lock_guard lock(gateMutex);
	++pauses;
	UpdateGate();
}

void ResolverService::ResumeUpdates() {
	std::lock_guard lock(gateMutex);
	if (pauses)
		--pauses;
	UpdateGate();
}

void ResolverService::UpdateGate() {
	if (pauses && !stopping.load())
		updateGate.Reset();
	else
		updateGate.Set();
}

} // namespace Core
