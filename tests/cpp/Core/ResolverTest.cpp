#include "Core/ObjectLevels.h"
#include "Core/Resolver.h"
#include "Core/Task.h"

#include "ObjectModelSupport.h"

#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"

#include <gtest/gtest.h>

#include <algorithm>

using Core::Resolver;
using TestSupport::Make;
using TestSupport::Thrown;
using TestSupport::TestApplication;
using TestSupport::TestObject;

namespace {

class ResolverTest : public ::testing::Test {
protected:
	std::shared_ptr<TestApplication> app = TestApplication::New();
	std::shared_ptr<Resolver> resolver = app->GetResolver();
	std::shared_ptr<Core::ResolverObject> root = app->Root();
};


} // namespace

TEST(ObjectLevelTest, LevelsAreTheKnownTypesOfTheSchema) {
	namespace rpc = morvadelle::tarqo::rpc::Core;
	namespace L = Core::ObjectLevel;
	const std::pair<uint32_t, rpc::KnownTypes> levels[] = {
	    {L::CoreObject, rpc::CoreObject},
	    {L::CoreLinkable, rpc::CoreLinkable},
	    {L::CoreResolverObject, rpc::CoreResolverObject},
	    {L::RuntimeSignal, rpc::RuntimeSignal},
	    {L::RuntimePoint, rpc::RuntimePoint},
	    {L::CommunicationConnector, rpc::CommunicationConnector},
	    {L::CommunicationController, rpc::CommunicationController},
	    {L::CommunicationChannel, rpc::CommunicationChannel},
	    {L::CommunicationCluster, rpc::CommunicationCluster},
	    {L::CommunicationSourceHandle, rpc::CommunicationSourceHandle},
	    {L::CommunicationDataLinkEventPoint, rpc::CommunicationDataLinkEventPoint},
	    {L::CommunicationLConfirmPoint, rpc::CommunicationLConfirmPoint},
	    {L::CommunicationPDU, rpc::CommunicationPDU},
	    {L::CommunicationFrameTriggering, rpc::CommunicationFrameTriggering},
	    {L::CommunicationPDUTriggering, rpc::CommunicationPDUTriggering},
	};
	for (auto [level, known] : levels)
		EXPECT_EQ(level, static_cast<uint32_t>(known)) << rpc::KnownTypes_Name(known);
}

TEST_F(ResolverTest, RootAndTopLevelObjects) {
	EXPECT_EQ(root->ID(), "Root");
	EXPECT_EQ(root->GetTypeInfo(), typeid(Core::ResolverObject));
	EXPECT_TRUE(std::holds_alternative<std::monostate>(root->Serialize()));
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), 1u);
	EXPECT_EQ(resolver->Resolve("/"), root);
	EXPECT_EQ(resolver->Query("/"), Resolver::ObjectList{root});
	EXPECT_EQ(resolver->AbsoluteURITo(root), "");

	auto rpc = Make(*app, "RPC", root);
	for (auto text : {"/RPC", "RPC", "Root/RPC", "//RPC"})
		EXPECT_EQ(resolver->Resolve(text), rpc) << text;
	EXPECT_EQ(resolver->Resolve("@" + rpc->UUID().ToString()), rpc);
	EXPECT_EQ(resolver->Resolve(rpc->URITo(true)), rpc);
	EXPECT_THROW(resolver->Resolve("RPC@" + root->UUID().ToString()), Resolver::ObjectNotFoundException);
	EXPECT_EQ(resolver->URITo(rpc), "RPC");
	EXPECT_EQ(resolver->AbsoluteURITo(rpc), "/RPC");

	morvadelle::tarqo::rpc::Core::ObjectQuery query;
	query.set_uri("RPC");
	EXPECT_EQ(resolver->Resolve(query), rpc);

	Resolver empty;
	EXPECT_EQ(empty.Resolve("/"), nullptr);
	EXPECT_EQ(Thrown<Resolver::ObjectDestroyedException>([&] { empty.Resolve("/RPC"); }),
	          "The referenced object has already been freed");
}

TEST_F(ResolverTest, AmbiguousNamesNeedQualification) {
	auto a = Make(*app, "A", root);
	auto b = Make(*app, "B", root);
	auto xa = Make(*app, "X", a);
	auto xb = Make(*app, "X", b);
	EXPECT_EQ(Thrown<Resolver::URIMatchesMultipleObjectsException>([&] { resolver->Resolve("X"); }),
	          "The given name is not fully qualified, multiple registered objects match X");
	auto both = resolver->Query("X");
	EXPECT_EQ(both.size(), 2u);
	EXPECT_EQ(resolver->Resolve("A/X"), xa);
	EXPECT_EQ(resolver->Resolve("/B/X"), xb);
	EXPECT_EQ(resolver->Resolve("X@" + xb->UUID().ToString()), xb);
	EXPECT_EQ(resolver->Resolve("*/A/X"), xa);
	EXPECT_EQ(resolver->Query("/*/X").size(), 2u);
	// A trailing "*" is looked up literally in the registry.
	EXPECT_TRUE(resolver->Query("A/*").empty());
	EXPECT_EQ(resolver->Query("*").size(), 5u);
	EXPECT_EQ(Thrown<Resolver::ObjectNotFoundException>([&] { resolver->Resolve("C/X"); }),
	          "No objects were found which match C/X");
	EXPECT_EQ((*root)["A/X"], xa);

	EXPECT_EQ(resolver->URITo(xa), "A/X");
	EXPECT_EQ(resolver->AbsoluteURITo(xa), "/A/X");
	EXPECT_EQ(xa->URITo(), "A/X");
}

TEST_F(ResolverTest, ObjectsSharingAnIDComeAndGoInAnyOrder) {
	std::vector<std::shared_ptr<Core::ResolverObject>> parents, shared;
	for (int i = 0; i < 6; ++i) {
		parents.push_back(Make(*app, "P" + std::to_string(i), root));
		shared.push_back(Make(*app, "Ports", parents.back()));
	}
	const auto registered = resolver->NumberOfRegisteredObjects();
	// Dropped from the middle, the front and the back of the group.
	for (int i : {3, 0, 5}) {
		parents[i]->UnlinkChild(shared[i]);
		shared[i].reset();
	}
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), registered - 3);
	EXPECT_EQ(resolver->Query("Ports").size(), 3u);
	for (int i : {1, 2, 4})
		EXPECT_EQ(resolver->Resolve("P" + std::to_string(i) + "/Ports"), shared[i]);
	EXPECT_EQ(resolver->URITo(shared[1]), "P1/Ports");

	// Renamed out of the group and back; the last one left is unique again.
	shared[2]->SetID("Unique");
	EXPECT_EQ(resolver->URITo(shared[2]), "Unique");
	shared[4]->SetID("Unique2");
	EXPECT_EQ(resolver->URITo(shared[1]), "Ports");
	shared[2]->SetID("Ports");
	EXPECT_EQ(resolver->URITo(shared[2]), "P2/Ports");
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), registered - 3);
}

TEST_F(ResolverTest, IDsMatchByHashAndText) {
	auto x = Make(*app, "X", root);
	const auto hashX = std::hash<std::string>{}("X");
	EXPECT_TRUE(x->MatchesSegment(hashX, "X", std::nullopt));
	EXPECT_FALSE(x->MatchesSegment(hashX, "Y", std::nullopt)); // same hash, other text
	EXPECT_TRUE(x->MatchesSegment(std::hash<std::string>{}("*"), "*", std::nullopt));
	EXPECT_TRUE(Resolver::IDsMatch("*", "X"));
	EXPECT_FALSE(Resolver::IDsMatch("X", "*"));
	EXPECT_TRUE(Resolver::IDHashesMatch(std::hash<std::string>{}("*"), 42));
	EXPECT_FALSE(Resolver::IDHashesMatch(42, std::hash<std::string>{}("*")));
}

TEST_F(ResolverTest, RelativeLookupsMatchEverySegment) {
	// Two chains end in B/C below S; only the one through A may match "A/B/C".
	auto s = Make(*app, "S", root);
	auto a = Make(*app, "A", s);
	auto d = Make(*app, "D", s);
	auto b1 = Make(*app, "B", a);
	auto c1 = Make(*app, "C", b1);
	auto b2 = Make(*app, "B", d);
	auto c2 = Make(*app, "C", b2);
	EXPECT_EQ((*s)["A/B/C"], c1);
	EXPECT_EQ((*s)["D/B/C"], c2);
	EXPECT_THROW((*s)["Q/B/C"], Resolver::ObjectNotFoundException);
	EXPECT_THROW((*s)["*/B/C"], Resolver::URIMatchesMultipleObjectsException);
	EXPECT_EQ(resolver->ResolveAll(s, Core::URI("*/B/C")).size(), 2u);

	morvadelle::tarqo::rpc::Core::ObjectQuery query;
	query.set_relativeto("S");
	query.set_uri("A/B/C");
	EXPECT_EQ(resolver->Resolve(query), c1);
	query.set_uri("*/B/C");
	EXPECT_EQ(resolver->Query(query).size(), 2u);
}

TEST_F(ResolverTest, ShortestURIsTakeTheShorterChain) {
	// Target reached through Z (length 2 from the root) and through A/M (length 3).
	auto z = Make(*app, "Z", root);
	auto a = Make(*app, "A", root);
	auto m = Make(*app, "M", a);
	auto target = Make(*app, "T", z);
	m->LinkChild(target);
	auto twin = Make(*app, "T", root); // makes "T" ambiguous
	EXPECT_EQ(resolver->ShortestAbsoluteURITo(target), "/Z/T");
	EXPECT_EQ(resolver->AbsoluteURITo(target), "/Z/T");
	EXPECT_EQ(resolver->URITo(target), "Z/T");
	EXPECT_EQ(resolver->ShortestURITo(m), "M");
	// Plain building follows the parent with the greater ID.
	auto y = Make(*app, "Y", root);
	auto b = Make(*app, "B", y);
	auto other = Make(*app, "T", a);
	b->LinkChild(other);
	EXPECT_EQ(resolver->AbsoluteURITo(other), "/Y/B/T");
	EXPECT_EQ(resolver->ShortestAbsoluteURITo(other), "/A/T");

	// Cycles do not make the builders loop; unconnected objects fail.
	auto loose = Make(*app, "Loose");
	auto looseChild = Make(*app, "T", loose);
	looseChild->LinkChild(loose);
	EXPECT_EQ(Thrown<Resolver::ObjectNotConnectedToRootException>([&] { resolver->AbsoluteURITo(looseChild); }),
	          "T is not connected to the resolver root");
	EXPECT_EQ(resolver->URITo(looseChild), "Loose/T");
}

TEST_F(ResolverTest, ClearAndPrune) {
	auto a = Make(*app, "A", root);
	auto gone = Make(*app, "Gone", a);
	gone.reset();
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), 2u);
	EXPECT_EQ(a->ChildCount(), 1u);
	resolver->Prune();
	EXPECT_EQ(a->ChildCount(), 0u);

	auto x = Make(*app, "X", a);
	resolver->Clear();
	EXPECT_EQ(resolver->NumberOfRegisteredObjects(), 0u);
	EXPECT_EQ(resolver->Resolve("/A/X"), x);
	EXPECT_EQ(resolver->Resolve("/"), root);
	EXPECT_THROW(resolver->Resolve("A/X"), Resolver::ObjectNotFoundException);
	EXPECT_THROW(resolver->URITo(x), Resolver::ObjectNotFoundException);
	x.reset();
	EXPECT_THROW(resolver->Unregister(*a), Resolver::ObjectNotFoundException);
}

TEST_F(ResolverTest, ForEachRegisteredObjectReportsProgress) {
	auto a = Make(*app, "A", root);
	Core::Task<void> task([](Core::TaskInterface*) {});
	std::vector<float> progress;
	auto handle = task.OnChange().Add([&](Core::Task<void>* t) { progress.push_back(t->Progress()); });
	std::vector<std::string> seen;
	resolver->ForEachRegisteredObject([&](auto& object) { seen.push_back(object->ID()); }, &task);
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(seen, (std::vector<std::string>{"A", "Root"}));
	EXPECT_EQ(progress, (std::vector<float>{0.5f, 1.0f}));
	// Under a held exclusive lock, and from inside resolution calls, the walk does not wait on itself.
	auto lock = resolver->LockExclusive();
	std::size_t count = 0;
	resolver->ForEachRegisteredObject([&](auto& object) { resolver->URITo(object), ++count; }, nullptr, lock);
	EXPECT_EQ(count, 2u);
}

TEST_F(ResolverTest, ReferenceMessages) {
	auto a = Make(*app, "A", root);
	morvadelle::tarqo::rpc::Core::Opaque notAReference;
	EXPECT_EQ(Thrown<std::runtime_error>([&] { resolver->ResolveReference(notAReference); }),
	          "Non-reference passed to Core::Resolver::ResolveReference");
}

// Temporary references that the resolver takes may turn out to be the last ones. Those objects
// must die after the resolver lock is released: their unregistration then works, and a link
// handler of a parent may use the resolver.
TEST_F(ResolverTest, LastReferencesDieOutsideTheLock) {
	auto parent = Make(*app, "Parent", root);
	std::vector<std::string> seenByHandler;
	auto handle = parent->OnLinksChanged().Add([&] { seenByHandler.push_back(resolver->AbsoluteURITo(parent)); });

	struct Scenario {
		const char* name;
		std::function<void(const std::shared_ptr<TestObject>& grandchild)> run;
	};
	const Scenario scenarios[] = {
	    {"Resolve", [&](auto&) { resolver->Resolve("Parent/Child/G"); }},
	    {"Query", [&](auto&) { resolver->Query("/Parent/Child/G"); }},
	    {"URI building", [&](auto& g) { resolver->ShortestAbsoluteURITo(g); }},
	    {"ForEachRegisteredObject", [&](auto&) { resolver->ForEachRegisteredObject([](auto& object) {
		     if (auto* test = dynamic_cast<TestObject*>(object.get()); test && test->onLevelQuery)
			     test->onLevelQuery();
	     }); }},
	};
	for (auto& s : scenarios) {
		SCOPED_TRACE(s.name);
		auto child = Make(*app, "Child", parent);
		auto grandchild = Make(*app, "G", child);
		seenByHandler.clear();
		const auto registered = resolver->NumberOfRegisteredObjects();
		// The first time the resolver looks at the child, the outside reference goes.
		child->onLevelQuery = [&child] { child.reset(); };
		s.run(grandchild);
		EXPECT_FALSE(child);
		EXPECT_EQ(resolver->NumberOfRegisteredObjects(), registered - 1);
		EXPECT_EQ(seenByHandler, std::vector<std::string>{"/Parent"});
	}
}
