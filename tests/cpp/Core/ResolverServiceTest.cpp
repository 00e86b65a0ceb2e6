#include "Core/ResolverService.h"

#include "Core/Crypto/Hash.h"
#include "Core/Environment.h"
#include "Core/ObjectModelSupport.h"
#include "Core/TestEnvironmentProvider.h"
#include "RPC/Server.h"
#include "support/LogCapture.h"
#include "support/RPCTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace rpctest;
using namespace TestSupport;
namespace rpc = morvadelle::tarqo::rpc::Core;
using testing::ElementsAre;

namespace {

using Clock = std::chrono::steady_clock;

// A resolver object whose configuration is one text, as opaque objects keep it.
class OpaqueObject : public Core::ResolverObject {
public:
	static std::shared_ptr<OpaqueObject> New() { return std::make_shared<OpaqueObject>(); }
	SerializeResult Serialize() const override { return {}; }
	Core::MessagePtr CloneConfiguration() const override {
		auto copy = std::make_unique<rpc::Opaque>();
		copy->set_value(value);
		return copy;
	}
	Core::Callback<void()>& OnConfigurationMutation() override { return onConfiguration; }
	ReaderLock LockConfigurationRead() const override { return ReaderLock(mutex); }
	WriterLock LockConfigurationWrite() override { return WriterLock(mutex, &onConfiguration); }

	void Assign(std::string text) {
		auto lock = LockConfigurationWrite();
		value = std::move(text);
	}

private:
	mutable std::recursive_mutex mutex;
	Core::Callback<void()> onConfiguration;
	std::string value;
};

// An object of another area's class (a cluster).
class ClusterObject : public TestObject {
public:
	static std::shared_ptr<ClusterObject> New() { return std::make_shared<ClusterObject>(); }
	uint32_t GetObjectLevel() const override { return rpc::CommunicationCluster; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == rpc::CommunicationCluster || TestObject::IsObjectLevel(level);
	}
};

// Counts the calls that have returned.
class ObservedResolverService : public Core::ResolverService {
public:
	using ResolverService::ResolverService;
	grpc::Status WatchObjectConfiguration(grpc::ServerContext* context, const rpc::WatchRequest* request,
	                                      grpc::ServerWriter<rpc::WatchUpdates>* writer) override {
		auto status = ResolverService::WatchObjectConfiguration(context, request, writer);
		++returned;
		return status;
	}
	std::atomic<int> returned{0};
};

// A Python environment stand-in that counts entries.
class CountingEnvironment : public Core::Environment {
public:
	std::string Description() override { return "test environment"; }
	Core::Callback<void(Core::Environment*)>& OnDestroyed() override { return destroyed; }
	bool Enter() override {
		++entered;
		return true;
	}
	void Leave() override { ++left; }
	std::atomic<int> entered{0}, left{0};
	Core::Callback<void(Core::Environment*)> destroyed;
};

std::string Sha1Hex(const google::protobuf::Message& message) {
	std::string bytes = message.SerializeAsString();
	auto digest = Core::Crypto::HashSHA1(Core::BytesView(bytes.data(), bytes.size()));
	std::string text;
	char hex[3];
	for (auto byte : digest) {
		std::snprintf(hex, sizeof(hex), "%02x", byte);
		text += hex;
	}
	return text;
}

std::string OpaqueHash(const std::string& value) {
	rpc::Opaque opaque;
	opaque.set_value(value);
	google::protobuf::Any any;
	any.PackFrom(opaque);
	return Sha1Hex(any);
}

rpc::ObjectQuery Query(const std::string& uri) {
	rpc::ObjectQuery query;
	query.set_uri(uri);
	return query;
}

// Root -> Vehicle -> {Engine, Gear, Opaque}; Vehicle -> Bus (a cluster) -> Engine (a second parent).
class ResolverServiceTest : public testing::Test {
protected:
	void SetUp() override {
		vehicle = Make(*app, "Vehicle", app->Root());
		engine = Make(*app, "Engine", vehicle);
		gear = Make(*app, "Gear", vehicle);
		opaque = Make<OpaqueObject>(*app, "Opaque", vehicle);
		opaque->Assign("v0");
		bus = Make<ClusterObject>(*app, "Bus", vehicle);
		bus->LinkChild(engine);
		server.AddService(service);
		server.Start(Loopback(port));
	}

	grpc::Status Resolve(const rpc::ObjectQuery& query, rpc::ObjectInfo& info) {
		grpc::ClientContext context;
		return stub->Resolve(&context, query, &info);
	}

	testsupport::LogCapture capture;
	std::shared_ptr<TestApplication> app = TestApplication::New();
	std::shared_ptr<TestObject> vehicle, engine, gear;
	std::shared_ptr<OpaqueObject> opaque;
	std::shared_ptr<ClusterObject> bus;
	std::shared_ptr<ObservedResolverService> service = std::make_shared<ObservedResolverService>(app.get());
	RPC::Server server{"RPC"};
	int port = FreePort();
	std::unique_ptr<rpc::Resolver::Stub> stub = rpc::Resolver::NewStub(InsecureChannel(port));
};

TEST_F(ResolverServiceTest, AnExternalClientResolvesAndQueries) {
	EXPECT_THAT(RunClient({Loopback(port), "resolve", "Nope"}),
	            ElementsAre("code=INVALID_ARGUMENT details=No objects were found which match Nope"));
	EXPECT_THAT(RunClient({Loopback(port), "resolve-many", "Engine", "Nope", "Gear"}),
	            ElementsAre("code=OK", "object=Engine", "exception=No objects were found which match Nope", "object=Gear"));
	EXPECT_THAT(RunClient({Loopback(port), "query", "Nope"}), ElementsAre("code=OK count=0"));
}

TEST_F(ResolverServiceTest, DescribesObjectsWithTheAskedURIFormRelationshipsAndType) {
	auto resolver = app->GetResolver();
	struct Case {
		int type;
		std::string uri;
	};
	for (const auto& c : {Case{rpc::ObjectQuery::Normal, resolver->URITo(gear)}, Case{rpc::ObjectQuery::None, ""},
	                      Case{rpc::ObjectQuery::Exact, "Gear@" + gear->UUID().ToString()},
	                      Case{rpc::ObjectQuery::Shortest, resolver->ShortestURITo(gear)},
	                      Case{rpc::ObjectQuery::Absolute, resolver->AbsoluteURITo(gear)},
	                      Case{rpc::ObjectQuery::ShortestAbsolute, resolver->ShortestAbsoluteURITo(gear)}, Case{6, ""}}) {
		auto query = Query("Vehicle/Gear");
		query.set_responseuritype(static_cast<rpc::ObjectQuery::URITypes>(c.type));
		rpc::ObjectInfo info;
		ASSERT_TRUE(Resolve(query, info).ok());
		EXPECT_EQ(info.uri(), c.uri) << c.type;
		EXPECT_EQ(info.id(), "Gear");
		EXPECT_EQ(info.uuid(), gear->UUID().ToString());
	}

	// Parents and children in their exact form; links to plain linkables are left out.
	auto plain = std::make_shared<Core::Linkable>();
	vehicle->LinkChild(plain);
	rpc::ObjectInfo info;
	ASSERT_TRUE(Resolve(Query("Vehicle"), info).ok());
	EXPECT_THAT(info.children(), testing::UnorderedElementsAre(engine->URITo(true), gear->URITo(true), opaque->URITo(true),
	                                                           bus->URITo(true)));
	ASSERT_TRUE(Resolve(Query("Engine"), info).ok());
	EXPECT_THAT(info.parents(), testing::UnorderedElementsAre(vehicle->URITo(true), bus->URITo(true)));
	EXPECT_EQ(info.type().knowntype(), rpc::CoreResolverObject);
	auto skip = Query("Engine");
	skip.set_skiprelationships(true);
	ASSERT_TRUE(Resolve(skip, info).ok());
	EXPECT_TRUE(info.parents().empty());
	ASSERT_TRUE(Resolve(Query("Bus"), info).ok());
	EXPECT_EQ(info.type().knowntype(), rpc::CommunicationCluster);
}

TEST_F(ResolverServiceTest, PythonClassNamesAreTakenInsideTheEnvironmentOnly) {
	auto python = Query("Gear");
	python.set_getpythontype(true);
	rpc::ObjectInfo info;
	// Without naming function or environment, no names.
	ASSERT_TRUE(Resolve(python, info).ok());
	EXPECT_EQ(info.type().knowntype(), rpc::CoreResolverObject);

	auto environment = std::make_shared<CountingEnvironment>();
	CountingProvider provider(environment);
	static std::atomic<int> insideCalls;
	Core::SetPythonTypeNameFunction([](const std::shared_ptr<Core::ResolverObject>& object) -> std::string {
		++insideCalls;
		return object->ID() == "Gear" ? "mymodule.Gearbox" : "tarqo.Core.ResolverObject";
	});
	ASSERT_TRUE(Resolve(python, info).ok());
	EXPECT_EQ(info.type().typestring(), "mymodule.Gearbox");
	ASSERT_TRUE(Resolve(Query("Gear"), info).ok());
	EXPECT_EQ(info.type().knowntype(), rpc::CoreResolverObject);
	python.set_uri("Engine");
	ASSERT_TRUE(Resolve(python, info).ok());
	EXPECT_EQ(info.type().knowntype(), rpc::CoreResolverObject);
	python.set_uri("Bus");
	ASSERT_TRUE(Resolve(python, info).ok());
	EXPECT_EQ(info.type().knowntype(), rpc::CommunicationCluster);
	Core::SetPythonTypeNameFunction(nullptr);
	EXPECT_EQ(insideCalls, 2);
	EXPECT_EQ(environment->entered, 2);
	EXPECT_EQ(environment->left, 2);
}

TEST_F(ResolverServiceTest, ConfigurationAndStateAnswers) {
	grpc::ClientContext c1;
	google::protobuf::Any any;
	ASSERT_TRUE(stub->GetObjectConfiguration(&c1, Query("Opaque"), &any).ok());
	rpc::Opaque value;
	ASSERT_TRUE(any.UnpackTo(&value));
	EXPECT_EQ(value.value(), "v0");
	EXPECT_EQ(any.type_url(), "type.googleapis.com/morvadelle.tarqo.rpc.Core.Opaque");

	struct Case {
		std::string uri;
		bool state;
		grpc::StatusCode code;
		std::string message;
	};
	for (const auto& c : {Case{"Engine", false, grpc::StatusCode::UNKNOWN, "Unexpected error in RPC handling"},
	                      Case{"Engine", true, grpc::StatusCode::UNKNOWN, "Unexpected error in RPC handling"},
	                      Case{"Nope", true, grpc::StatusCode::INVALID_ARGUMENT, "No objects were found which match Nope"},
	                      Case{"/Vehicle/*", false, grpc::StatusCode::UNKNOWN, "Unexpected error in RPC handling"}}) {
		grpc::ClientContext context;
		auto status = c.state ? stub->GetObjectState(&context, Query(c.uri), &any)
		                      : stub->GetObjectConfiguration(&context, Query(c.uri), &any);
		EXPECT_EQ(status.error_code(), c.code) << c.uri;
		EXPECT_EQ(status.error_message(), c.message) << c.uri;
	}
}

TEST_F(ResolverServiceTest, AConfigurationWatchSendsTheValueThenCoalescedChangesAndHoldsThemDuringPauses) {
	PythonClient client({Loopback(port), "watch-configuration", "Opaque", "3"});
	EXPECT_EQ(client.Line(), "value=v0 hash=" + OpaqueHash("v0"));
	opaque->Assign("v1");
	EXPECT_EQ(client.Line(), "value=v1 hash=" + OpaqueHash("v1"));
	// Pauses nest; what changes meanwhile is kept, newest only, and sent once all have ended.
	service->PauseUpdates();
	service->PauseUpdates();
	opaque->Assign("v2");
	opaque->Assign("v3");
	service->ResumeUpdates();
	EXPECT_EQ(client.Line(std::chrono::milliseconds(300)), "");
	service->ResumeUpdates();
	EXPECT_EQ(client.Line(), "value=v3 hash=" + OpaqueHash("v3"));
	EXPECT_EQ(client.Line(), "done");
	EXPECT_TRUE(Eventually([&] { return service->returned == 1; }));
}

TEST_F(ResolverServiceTest, ASuppressedHashHoldsBackTheValueTheClientHasUntilItChanges) {
	grpc::ClientContext context;
	rpc::WatchRequest request;
	auto* query = request.add_objects();
	query->set_uri("Opaque");
	query->set_suppresshash(OpaqueHash("v0"));
	auto reader = stub->WatchObjectConfiguration(&context, request);
	rpc::WatchUpdates updates;
	rpc::Opaque value;
	for (const char* next : {"v1", "v0"}) {
		opaque->Assign(next);
		ASSERT_TRUE(reader->Read(&updates));
		ASSERT_EQ(updates.updates_size(), 1);
		ASSERT_TRUE(updates.updates(0).update().UnpackTo(&value));
		EXPECT_EQ(value.value(), next);
		EXPECT_EQ(updates.updates(0).hash(), OpaqueHash(next));
		EXPECT_EQ(updates.updates(0).query().uri(), "Opaque");
	}
	context.TryCancel();
	reader->Finish();
}

TEST_F(ResolverServiceTest, WatchesReportFailuresAtOnceAndBatchInRequestOrder) {
	grpc::ClientContext stateContext;
	rpc::WatchRequest request;
	*request.add_objects() = Query("Engine");
	*request.add_objects() = Query("Nope");
	auto stateReader = stub->WatchObjectState(&stateContext, request);
	rpc::WatchUpdates updates;
	std::vector<std::string> exceptions;
	for (int i = 0; i < 2; ++i) {
		ASSERT_TRUE(stateReader->Read(&updates));
		for (const auto& update : updates.updates())
			exceptions.push_back(update.query().uri() + ": " + update.exception());
	}
	EXPECT_THAT(exceptions, ElementsAre("Engine: No state", "Nope: No objects were found which match Nope"));
	stateContext.TryCancel();
	stateReader->Finish();

	// 45 children values pending at once go out as 19, 19 and 7, in request order.
	std::vector<std::shared_ptr<TestObject>> many;
	rpc::WatchRequest childRequest;
	for (int i = 0; i < 45; ++i) {
		many.push_back(Make(*app, "Item" + std::to_string(i), gear));
		*childRequest.add_objects() = Query("Item" + std::to_string(i));
	}
	auto leaf = Make(*app, "Leaf", many[0]);
	grpc::ClientContext childContext;
	auto childReader = stub->WatchChildren(&childContext, childRequest);
	rpc::WatchResults results;
	std::vector<int> sizes;
	std::vector<std::string> uris;
	while (uris.size() < 45 && childReader->Read(&results)) {
		sizes.push_back(results.result_size());
		for (const auto& result : results.result())
			uris.push_back(result.query().uri());
	}
	EXPECT_THAT(sizes, ElementsAre(19, 19, 7));
	EXPECT_EQ(uris.front(), "Item0");
	EXPECT_EQ(uris.back(), "Item44");
	childContext.TryCancel();
	childReader->Finish();
}

TEST_F(ResolverServiceTest, AChildrenWatchFollowsLinks) {
	grpc::ClientContext context;
	rpc::WatchRequest request;
	*request.add_objects() = Query("Gear");
	auto reader = stub->WatchChildren(&context, request);
	rpc::WatchResults results;
	ASSERT_TRUE(reader->Read(&results));
	ASSERT_EQ(results.result_size(), 1);
	EXPECT_FALSE(results.result(0).has_result());
	EXPECT_TRUE(results.result(0).exception().empty());
	EXPECT_TRUE(results.result(0).hash().empty());

	auto tooth = Make(*app, "Tooth", gear);
	ASSERT_TRUE(reader->Read(&results));
	ASSERT_EQ(results.result(0).result().objects_size(), 1);
	EXPECT_EQ(results.result(0).result().objects(0).id(), "Tooth");
	EXPECT_EQ(results.result(0).hash(), Sha1Hex(results.result(0).result()));
	context.TryCancel();
	reader->Finish();
}

TEST_F(ResolverServiceTest, WatchesEndWhenTheClientLeavesEvenWhilePausedOrWhenTheServerStops) {
	auto watch = [&](grpc::ClientContext& context) {
		rpc::WatchRequest request;
		*request.add_objects() = Query("Opaque");
		auto reader = stub->WatchObjectConfiguration(&context, request);
		rpc::WatchUpdates updates;
		EXPECT_TRUE(reader->Read(&updates));
		return reader;
	};
	{
		grpc::ClientContext context;
		auto reader = watch(context);
		service->PauseUpdates();
		opaque->Assign("held");
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		context.TryCancel();
		auto cancelled = Clock::now();
		reader->Finish();
		EXPECT_TRUE(Eventually([&] { return service->returned == 1; }, std::chrono::milliseconds(4500)));
		EXPECT_LT(Clock::now() - cancelled, std::chrono::milliseconds(4500));
		service->ResumeUpdates();
	}
	Core::Logger::Instance().FilterLevel(Core::Logger::Level::Verbose);
	grpc::ClientContext context;
	auto reader = watch(context);
	auto start = Clock::now();
	server.Stop();
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
	EXPECT_EQ(service->returned, 2);
	EXPECT_EQ(capture.Tagged("ResolverService").back().message, "WatchObjectConfiguration finished");
	rpc::WatchUpdates updates;
	while (reader->Read(&updates)) {
	}
	reader->Finish();

	// Served again after a new start.
	server.Start(Loopback(port));
	grpc::ClientContext again;
	auto next = watch(again);
	again.TryCancel();
	next->Finish();
}

TEST_F(ResolverServiceTest, ChildTreeSortsByIDVisitsEachObjectOnceAndPrunes) {
	auto tree = [&](const std::string& root, std::vector<uint32_t> levels, bool prune, grpc::Status* status = nullptr) {
		rpc::GetChildTreeRequest request;
		if (!root.empty())
			request.mutable_root()->set_uri(root);
		for (auto level : levels)
			request.add_baseclassfilter()->set_knowntype(static_cast<rpc::KnownTypes>(level));
		request.add_baseclassfilter()->set_typestring("only.With.Python");
		request.set_pruneobjectswithnochildrenofbaseclassfilter(prune);
		request.set_sendtypes(true);
		grpc::ClientContext context;
		rpc::GetChildTreeResponse response;
		auto s = stub->GetChildTree(&context, request, &response);
		if (status)
			*status = s;
		return response.result();
	};
	std::function<std::string(const rpc::ChildTree&)> render = [&](const rpc::ChildTree& node) {
		std::string text = node.id() + (node.derivedfrombaseclassfilter() ? "*" : "");
		if (node.children_size()) {
			text += "(";
			for (const auto& child : node.children())
				text += render(child) + (&child == &node.children(node.children_size() - 1) ? "" : " ");
			text += ")";
		}
		return text;
	};
	// Engine is reached under Bus first (IDs sorted), and not again under Vehicle.
	EXPECT_EQ(render(tree("Vehicle", {}, false)), "Vehicle(Bus(Engine) Gear Opaque)");
	EXPECT_EQ(render(tree("Vehicle", {rpc::CommunicationCluster}, false)), "Vehicle(Bus*(Engine) Gear Opaque)");
	EXPECT_EQ(render(tree("Vehicle", {rpc::CommunicationCluster}, true)), "Vehicle(Bus*)");
	EXPECT_EQ(render(tree("Vehicle", {rpc::CommunicationChannel}, true)), "Vehicle");
	EXPECT_EQ(tree("Vehicle", {}, false).children(0).type().knowntype(), rpc::CommunicationCluster);
	grpc::Status status;
	tree("Nope", {}, false, &status);
	EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
	tree("", {}, false, &status);
	EXPECT_EQ(status.error_code(), grpc::StatusCode::UNKNOWN);
}

} // namespace
