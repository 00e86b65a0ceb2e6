// The topology, its nine collections, MergeIn and its registration.

#include "Communication/Topology.h"
#include "Communication/TopologyImpl.h"

#include "Core/Application.h"
#include "Core/ApplicationImpl.h"
#include "Core/ObjectModelSupport.h"
#include "Core/ResolverCollection.h"
#include "Core/ResolverService.h"
#include "Core/Serialization.h"
#include "RPC/Server.h"
#include "support/LogCapture.h"
#include "support/RPCTestSupport.h"
#include "support/TestTopologySubset.h"

#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Communication::Topology;
using Communication::TopologyImpl;
using TestSupport::Make;
using TestSupport::TestApplication;
using TestSupport::TestObject;
using Getter = std::shared_ptr<Core::ResolverCollection> (Topology::*)() const;
namespace rpc = morvadelle::tarqo::rpc::Core;

const std::vector<std::string> Names = {"Clusters", "Channels", "Connectors", "Controllers", "Frames",
                                        "PDUs",     "ECUs",     "PDUGroups",  "Signals"};
const Getter Getters[] = {&Topology::Clusters, &Topology::Channels, &Topology::Connectors,
                          &Topology::Controllers, &Topology::Frames, &Topology::PDUs,
                          &Topology::ECUs, &Topology::PDUGroups, &Topology::Signals};

// A collection that runs a hook before each link (to slow a merge down or make it fail).
template <typename Base>
class Hooked : public Base {
public:
	static std::shared_ptr<Hooked> New() { return std::make_shared<Hooked>(); }
	void LinkChild(const std::shared_ptr<Core::Linkable>& child) override {
		if (onLink)
			onLink(child);
		Base::LinkChild(child);
	}
	std::function<void(const std::shared_ptr<Core::Linkable>&)> onLink;
};

std::shared_ptr<Topology> MakeTopology(Core::Application& app, std::string_view id, bool owning,
                                       const std::shared_ptr<Core::ResolverObject>& parent) {
	auto topology = Topology::New(owning);
	topology->Initialize(&app, id);
	if (parent)
		parent->LinkChild(topology);
	return topology;
}

std::vector<std::string> ChildIDs(const Core::Linkable& object) {
	std::vector<std::string> ids;
	for (auto& child : object.Children())
		if (auto resolverObject = std::dynamic_pointer_cast<Core::ResolverObject>(child))
			ids.push_back(resolverObject->ID());
	return ids;
}

// How many of the object's live parents are the given one.
long ParentCount(const Core::Linkable& object, const std::shared_ptr<Core::Linkable>& parent) {
	auto parents = object.Parents();
	return std::count(parents.begin(), parents.end(), parent);
}

class TopologyTest : public testing::Test {
protected:
	std::shared_ptr<TestApplication> app = TestApplication::New();
};

TEST_F(TopologyTest, AnOwningTopologyMakesNineOwningCollectionsInTheFixedOrder) {
	auto topology = Topology::New(true);
	std::vector<std::string> order;
	auto handle = topology->OnLinksChanged().Add([&] {
		for (auto& id : ChildIDs(*topology))
			if (std::find(order.begin(), order.end(), id) == order.end())
				order.push_back(id);
	});
	topology->Initialize(app.get(), "T");
	EXPECT_EQ(order, Names);
	auto children = ChildIDs(*topology);
	std::sort(children.begin(), children.end());
	auto sorted = Names;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(children, sorted);
	for (std::size_t i = 0; i < Names.size(); ++i) {
		auto collection = ((*topology).*Getters[i])();
		ASSERT_TRUE(collection) << Names[i];
		EXPECT_EQ(collection->ID(), Names[i]);
		EXPECT_TRUE(std::dynamic_pointer_cast<Core::ResolverOwningCollection>(collection)) << Names[i];
		EXPECT_EQ(ParentCount(*collection, topology), 1);
	}
}

TEST_F(TopologyTest, ANonOwningTopologyMakesPlainCollections) {
	for (auto topology : {Topology::New(false), Topology::New()}) {
		topology->Initialize(app.get(), "T");
		for (std::size_t i = 0; i < Names.size(); ++i) {
			auto collection = ((*topology).*Getters[i])();
			ASSERT_TRUE(collection) << Names[i];
			EXPECT_EQ(collection->ID(), Names[i]);
			EXPECT_FALSE(std::dynamic_pointer_cast<Core::ResolverOwningCollection>(collection)) << Names[i];
			EXPECT_EQ(typeid(*collection), typeid(Core::ResolverCollection));
		}
	}
}

TEST_F(TopologyTest, GettersAreEmptyBeforeInitializeAndStableAfter) {
	auto topology = Topology::New(true);
	for (auto getter : Getters)
		EXPECT_EQ(((*topology).*getter)(), nullptr);
	topology->Initialize(app.get(), "T");
	for (auto getter : Getters) {
		auto first = ((*topology).*getter)();
		EXPECT_EQ(((*topology).*getter)(), first);
		EXPECT_EQ(((*topology).*getter)(), first);
	}
	EXPECT_EQ(topology->GetTypeInfo(), typeid(Topology));
	EXPECT_EQ(topology->GetMostDerived(), static_cast<const void*>(dynamic_cast<TopologyImpl*>(topology.get())));
}

TEST_F(TopologyTest, InitializeOverATreeThatHoldsTheCollectionsReusesThem) {
	for (bool owning : {true, false}) {
		auto topology = Topology::New(owning);
		std::vector<std::shared_ptr<Core::ResolverCollection>> existing;
		for (auto& name : Names) {
			std::shared_ptr<Core::ResolverCollection> collection;
			if (owning)
				collection = Core::ResolverOwningCollection::New();
			else
				collection = Core::ResolverCollection::New();
			collection->Initialize(app.get(), name);
			// As a loaded setup leaves them: linked below the topology before it initialises.
			topology->Core::Linkable::LinkChild(collection);
			existing.push_back(collection);
		}
		topology->Initialize(app.get(), owning ? "Owning" : "Plain");
		for (std::size_t i = 0; i < Names.size(); ++i)
			EXPECT_EQ(((*topology).*Getters[i])(), existing[i]) << Names[i];
		EXPECT_EQ(topology->ChildCount(), Names.size());
	}
}

TEST_F(TopologyTest, TwoChildrenNamedClustersFailWithTheMultipleMatchText) {
	auto topology = Topology::New(true);
	std::vector<std::shared_ptr<Core::ResolverOwningCollection>> twins;
	for (int i = 0; i < 2; ++i) {
		auto clusters = Core::ResolverOwningCollection::New();
		clusters->Initialize(app.get(), "Clusters");
		topology->Core::Linkable::LinkChild(clusters);
		twins.push_back(clusters);
	}
	try {
		topology->Initialize(app.get(), "T");
		ADD_FAILURE() << "no exception";
	} catch (const Core::Resolver::URIMatchesMultipleObjectsException& e) {
		EXPECT_STREQ(e.what(), "The given name is not fully qualified, multiple registered objects match Clusters");
	}
	EXPECT_EQ(topology->Clusters(), nullptr);
}

TEST_F(TopologyTest, ATopologyNotHeldInSharedOwnershipFailsWithBadWeakPtr) {
	TopologyImpl topology(true);
	EXPECT_THROW(topology.Initialize(app.get(), "T"), std::bad_weak_ptr);
	EXPECT_EQ(topology.Clusters(), nullptr);
}

TEST_F(TopologyTest, InitializeTwiceFailsAsAResolverObject) {
	auto topology = MakeTopology(*app, "T", true, app->Root());
	EXPECT_THROW(topology->Initialize(app.get(), "T"), Core::ResolverObject::AlreadyInitializedException);
}

TEST_F(TopologyTest, CollectionsAreReachableByURIThroughTheTopology) {
	auto topology = MakeTopology(*app, "Net", false, app->Root());
	auto signal = Make(*app, "Speed");
	topology->Signals()->Add(signal);
	auto found = app->GetResolver()->Query(Core::URI("Net/Signals/Speed"));
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0], signal);
}

TEST_F(TopologyTest, SerializeYieldsOnlyTheMessageName) {
	auto topology = MakeTopology(*app, "T", true, nullptr);
	auto result = topology->Serialize();
	ASSERT_TRUE(std::holds_alternative<std::string>(result));
	EXPECT_EQ(std::get<std::string>(result), "morvadelle.tarqo.rpc.Communication.Topology");
	EXPECT_TRUE(std::holds_alternative<std::string>(Topology::New(false)->Serialize()));
}

TEST_F(TopologyTest, TheRegistryRebuildsAnEmptyNonOwningTopologyWhateverComesWithTheKey) {
	const auto& deserializers = Core::Serialization::Deserializers();
	auto found = deserializers.find("morvadelle.tarqo.rpc.Communication.Topology");
	ASSERT_NE(found, deserializers.end());

	rpc::Opaque opaque;
	opaque.set_value("anything at all");
	google::protobuf::Any something;
	something.PackFrom(opaque);
	google::protobuf::Any empty;
	const std::vector<const google::protobuf::Any*> contents = {nullptr, &empty, &something};
	for (const google::protobuf::Any* content : contents) {
		auto object = found->second(content);
		auto topology = std::dynamic_pointer_cast<TopologyImpl>(object);
		ASSERT_TRUE(topology);
		EXPECT_FALSE(topology->Owning());
		for (auto getter : Getters)
			EXPECT_EQ(((*topology).*getter)(), nullptr);
		EXPECT_THROW(topology->ID(), Core::ResolverObject::UninitializedException);
		topology->Initialize(app.get(), "Loaded");
		for (auto getter : Getters) {
			auto collection = ((*topology).*getter)();
			ASSERT_TRUE(collection);
			EXPECT_FALSE(std::dynamic_pointer_cast<Core::ResolverOwningCollection>(collection));
		}
	}
}

TEST_F(TopologyTest, TopologySubsetBringsItsOwnTopology) {
	auto subset = Make<TestSupport::TestTopologySubset>(*app, "db.dbc", app->Root());
	Communication::TopologySubset& base = *subset;
	auto topology = base.Topology();
	ASSERT_TRUE(topology);
	EXPECT_TRUE(topology->Signals());
	EXPECT_EQ(app->GetResolver()->Query(Core::URI("db.dbc/Topology/Signals")).size(), 1u);
}

// B's objects: three signals and a cluster.
struct Filled {
	std::shared_ptr<Topology> topology;
	std::vector<std::shared_ptr<TestObject>> signals;
	std::shared_ptr<TestObject> cluster;
};

Filled MakeFilled(Core::Application& app, std::string_view id, bool owning,
                  const std::shared_ptr<Core::ResolverObject>& parent) {
	Filled filled;
	filled.topology = MakeTopology(app, id, owning, parent);
	for (const char* name : {"S1", "S2", "S3"}) {
		auto signal = Make(app, name);
		filled.topology->Signals()->Add(signal);
		filled.signals.push_back(signal);
	}
	filled.cluster = Make(app, "C1");
	filled.topology->Clusters()->Add(filled.cluster);
	return filled;
}

TEST_F(TopologyTest, MergingTwiceMakesEveryObjectAMemberOfBothOnce) {
	auto a = MakeTopology(*app, "A", true, app->Root());
	auto b = MakeFilled(*app, "B", true, app->Root());
	a->MergeIn(b.topology);
	a->MergeIn(b.topology);
	EXPECT_EQ(a->Signals()->ChildCount(), 3u);
	EXPECT_EQ(b.topology->Signals()->ChildCount(), 3u);
	for (auto& signal : b.signals) {
		EXPECT_EQ(ParentCount(*signal, a->Signals()), 1);
		EXPECT_EQ(ParentCount(*signal, b.topology->Signals()), 1);
	}
	EXPECT_EQ(ParentCount(*b.cluster, a->Clusters()), 1);
	EXPECT_EQ(a->Clusters()->ChildCount(), 1u);
	for (auto getter : {&Topology::Channels, &Topology::Connectors, &Topology::Controllers, &Topology::Frames,
	                    &Topology::PDUs, &Topology::ECUs, &Topology::PDUGroups})
		EXPECT_EQ(((*a).*getter)()->ChildCount(), 0u);
	// Signals of A resolve through A's URI.
	EXPECT_EQ(app->GetResolver()->Query(Core::URI("A/Signals/S2")).size(), 1u);
}

TEST_F(TopologyTest, AnOwningTopologyKeepsMergedObjectsAlive) {
	auto a = MakeTopology(*app, "A", true, app->Root());
	std::weak_ptr<TestObject> weak;
	{
		auto b = MakeFilled(*app, "B", false, app->Root());
		weak = b.signals[0];
		a->MergeIn(b.topology);
	}
	EXPECT_FALSE(weak.expired());
	EXPECT_EQ(a->Signals()->Children().size(), 3u);
}

TEST_F(TopologyTest, MergedObjectsOfANonOwningTopologyDieWithTheirOwnerAndLeaveItsSnapshots) {
	auto a = MakeTopology(*app, "A", false, app->Root());
	auto b = MakeFilled(*app, "B", true, app->Root());
	a->MergeIn(b.topology);
	EXPECT_EQ(a->Signals()->Children().size(), 3u);
	std::vector<std::weak_ptr<TestObject>> weak(b.signals.begin(), b.signals.end());
	b.signals.clear();
	b.topology->Signals()->Clear();
	for (auto& w : weak)
		EXPECT_TRUE(w.expired());
	EXPECT_TRUE(a->Signals()->Children().empty());
	EXPECT_EQ(a->Clusters()->Children().size(), 1u);
}

TEST_F(TopologyTest, MergingEmptyCollectionsChangesNothing) {
	auto a = MakeFilled(*app, "A", true, app->Root());
	auto b = MakeTopology(*app, "B", true, app->Root());
	a.topology->MergeIn(b);
	EXPECT_EQ(a.topology->Signals()->ChildCount(), 3u);
	EXPECT_EQ(b->Signals()->ChildCount(), 0u);
}

TEST_F(TopologyTest, MergingFromANeverInitialisedTopologyFailsAndLinksNothing) {
	auto a = MakeTopology(*app, "A", true, app->Root());
	auto never = Topology::New(true);
	try {
		a->MergeIn(never);
		ADD_FAILURE() << "no exception";
	} catch (const Core::ResolverObject::UninitializedException& e) {
		EXPECT_STREQ(e.what(), "Uninitialized object or parent application destroyed");
	}
	for (auto getter : Getters)
		EXPECT_EQ(((*a).*getter)()->ChildCount(), 0u);
}

TEST_F(TopologyTest, MergingIntoANeverInitialisedTopologyFails) {
	auto b = MakeFilled(*app, "B", true, app->Root());
	auto never = Topology::New(true);
	EXPECT_THROW(never->MergeIn(b.topology), Core::ResolverObject::UninitializedException);
	EXPECT_EQ(ParentCount(*b.signals[0], b.topology->Signals()), 1);
	EXPECT_EQ(b.signals[0]->Parents().size(), 1u);
}

TEST_F(TopologyTest, AFailedLinkEndsTheMergeAndKeepsWhatWasLinked) {
	auto a = Topology::New(true);
	auto hooked = Hooked<Core::ResolverOwningCollection>::New();
	hooked->Initialize(app.get(), "Signals");
	a->Core::Linkable::LinkChild(hooked);
	a->Initialize(app.get(), "A");
	ASSERT_EQ(a->Signals(), hooked);
	auto b = MakeFilled(*app, "B", true, app->Root());
	int links = 0;
	hooked->onLink = [&](const std::shared_ptr<Core::Linkable>&) {
		if (++links == 2)
			throw std::runtime_error("link refused");
	};
	EXPECT_THROW(a->MergeIn(b.topology), std::runtime_error);
	EXPECT_EQ(a->Signals()->ChildCount(), 1u);
	// Clusters come first, so the cluster was linked before the failure.
	EXPECT_EQ(a->Clusters()->ChildCount(), 1u);
}

// Another thread empties, refills and destroys B's members while A merges B over and over:
// dead members are skipped, nothing crashes (run under AddressSanitizer as well).
TEST_F(TopologyTest, MembersUnlinkedOrDestroyedDuringAMergeAreSkipped) {
	auto a = MakeTopology(*app, "A", false, app->Root());
	auto b = MakeTopology(*app, "B", true, app->Root());
	std::atomic<bool> stop{false};
	std::thread churn([&] {
		int n = 0;
		while (!stop.load()) {
			for (int i = 0; i < 20; ++i) {
				auto signal = Make(*app, "S" + std::to_string(n++));
				b->Signals()->Add(signal);
				auto frame = Make(*app, "F" + std::to_string(n++));
				b->Frames()->Add(frame);
			}
			auto members = b->Signals()->Children();
			for (std::size_t i = 0; i < members.size(); i += 2)
				b->Signals()->UnlinkChild(members[i]);
			members.clear();
			b->Frames()->Clear();
			b->Signals()->Clear();
		}
	});
	const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
	long merges = 0;
	while (std::chrono::steady_clock::now() < until || merges < 50) {
		a->MergeIn(b);
		++merges;
	}
	stop = true;
	churn.join();
	b->Signals()->Clear();
	b->Frames()->Clear();
	// Every merged member died with B's collections; none is left in A's snapshots.
	EXPECT_TRUE(a->Signals()->Children().empty());
	EXPECT_TRUE(a->Frames()->Children().empty());
}

// The watch pause of MergeIn, seen by a real resolver service: a watch of A's "Signals"
// receives nothing while the merge runs and the whole result once it has ended, also when the
// merge failed part-way.
class TopologyWatchTest : public testing::Test {
protected:
	void SetUp() override {
		app = Core::Application::New();
		app->Initialize(false, "");
		auto* impl = dynamic_cast<Core::ApplicationImpl*>(app.get());
		ASSERT_TRUE(impl);
		service = impl->GetResolverService();
		ASSERT_TRUE(service);
		server.AddService(service);
		server.Start(rpctest::Loopback(port));

		a = Communication::Topology::New(true);
		hooked = Hooked<Core::ResolverOwningCollection>::New();
		hooked->Initialize(app.get(), "Signals");
		a->Core::Linkable::LinkChild(hooked);
		a->Initialize(app.get(), "A");
		app->GetResolver()->Root()->LinkChild(a);
		b = MakeFilled(*app, "B", true, app->GetResolver()->Root());
	}
	void TearDown() override {
		server.Stop();
		a.reset();
		b = {};
		hooked.reset();
		app->Free();
	}

	// Reads the watch on a thread of its own; records the arrival time and size of each batch.
	struct Watch {
		struct Update {
			std::chrono::steady_clock::time_point at;
			int objects;
		};
		grpc::ClientContext context;
		std::unique_ptr<grpc::ClientReader<rpc::WatchResults>> reader;
		std::thread thread;
		std::mutex mutex;
		std::vector<Update> updates;

		void Start(rpc::Resolver::Stub& stub, const std::string& uri) {
			rpc::WatchRequest request;
			request.add_objects()->set_uri(uri);
			reader = stub.WatchChildren(&context, request);
			thread = std::thread([this] {
				rpc::WatchResults results;
				while (reader->Read(&results)) {
					std::lock_guard lock(mutex);
					int objects = results.result_size() ? results.result(0).result().objects_size() : -1;
					updates.push_back({std::chrono::steady_clock::now(), objects});
				}
			});
		}
		std::vector<Update> Updates() {
			std::lock_guard lock(mutex);
			return updates;
		}
		~Watch() {
			context.TryCancel();
			if (thread.joinable())
				thread.join();
			if (reader)
				reader->Finish();
		}
	};

	testsupport::LogCapture capture;
	std::shared_ptr<Core::Application> app;
	std::shared_ptr<Core::ResolverService> service;
	RPC::Server server{"RPC"};
	int port = rpctest::FreePort();
	std::unique_ptr<rpc::Resolver::Stub> stub = rpc::Resolver::NewStub(rpctest::InsecureChannel(port));
	std::shared_ptr<Topology> a;
	std::shared_ptr<Hooked<Core::ResolverOwningCollection>> hooked;
	Filled b;
};

TEST_F(TopologyWatchTest, AWatchSendsNothingWhileAMergeRunsAndEverythingAfter) {
	Watch watch;
	watch.Start(*stub, "A/Signals");
	ASSERT_TRUE(rpctest::Eventually([&] { return watch.Updates().size() == 1; }));
	EXPECT_EQ(watch.Updates()[0].objects, 0);
	// Each link waits, so an unpaused watch would report the first signals during the merge.
	hooked->onLink = [](const std::shared_ptr<Core::Linkable>&) {
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
	};
	const auto start = std::chrono::steady_clock::now();
	a->MergeIn(b.topology);
	ASSERT_TRUE(rpctest::Eventually([&] { return watch.Updates().back().objects == 3; }));
	// The watch resumes inside MergeIn, so its update may arrive a moment before MergeIn returns:
	// what shows a pause held is that no update ever reported part of the merge.
	for (auto& update : watch.Updates()) {
		if (update.at > start) {
			EXPECT_EQ(update.objects, 3) << "an update was sent while the merge ran";
		}
	}
	EXPECT_EQ(watch.Updates().size(), 2u);
}

TEST_F(TopologyWatchTest, TheWatchResumesAfterAMergeThatFailedPartWay) {
	Watch watch;
	watch.Start(*stub, "A/Signals");
	ASSERT_TRUE(rpctest::Eventually([&] { return watch.Updates().size() == 1; }));
	int links = 0;
	hooked->onLink = [&](const std::shared_ptr<Core::Linkable>&) {
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		if (++links == 3)
			throw std::runtime_error("link refused");
	};
	const auto start = std::chrono::steady_clock::now();
	EXPECT_THROW(a->MergeIn(b.topology), std::runtime_error);
	ASSERT_TRUE(rpctest::Eventually([&] { return watch.Updates().back().objects == 2; }));
	for (auto& update : watch.Updates()) {
		if (update.at > start) {
			EXPECT_EQ(update.objects, 2) << "an update was sent while the merge ran";
		}
	}
	// And later changes keep coming.
	hooked->onLink = nullptr;
	for (auto& signal : b.signals)
		a->Signals()->Add(signal);
	EXPECT_TRUE(rpctest::Eventually([&] { return watch.Updates().back().objects == 3; }));
}

} // namespace
