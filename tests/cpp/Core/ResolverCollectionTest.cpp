#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"

#include "ObjectModelSupport.h"

#include "morvadelle/tarqo/rpc/Communication/References.pb.h"

#include <google/protobuf/repeated_field.h>
#include <gtest/gtest.h>

using Core::Resolver;
using Core::ResolverCollection;
using Core::ResolverOwningCollection;
using TestSupport::Make;
using TestSupport::TestApplication;
using TestSupport::TestObject;

namespace {

class ResolverCollectionTest : public ::testing::Test {
protected:
	template <typename T>
	std::shared_ptr<T> Collection(std::string_view name) {
		return Core::FindOrCreate<T>(*resolver, app.get(), name, Core::Serialization::CreationParameters::Default(), root);
	}

	std::shared_ptr<TestApplication> app = TestApplication::New();
	std::shared_ptr<Resolver> resolver = app->GetResolver();
	std::shared_ptr<Core::ResolverObject> root = app->Root();
};

// Records the warning lines of the "Resolver" tag.
class ResolverWarnings {
public:
	ResolverWarnings()
	    : handle(Core::Logger::Instance().AddListener(
	          [this](Core::Logger::Level level, std::string_view tag, std::string_view message, std::optional<double>) {
		          if (level == Core::Logger::Level::Warning && tag == "Resolver")
			          lines.emplace_back(message);
	          })) {}
	~ResolverWarnings() { Core::Logger::Instance().RemoveListener(handle); }

	std::vector<std::string> lines;

private:
	Core::Logger::ListenerHandle handle;
};

} // namespace

TEST_F(ResolverCollectionTest, PlainCollectionsDoNotKeepMembers) {
	auto things = Collection<ResolverCollection>("Things");
	auto member = Make(*app, "M", things);
	EXPECT_EQ(resolver->Resolve("Things/M"), member);
	member.reset();
	EXPECT_TRUE(things->Children().empty());
	EXPECT_THROW(resolver->Resolve("/Things/M"), Resolver::ObjectNotFoundException);
	EXPECT_EQ(std::get<std::string>(things->Serialize()), "morvadelle.tarqo.rpc.Core.ResolverCollection");
	EXPECT_EQ(things->GetTypeInfo(), typeid(Core::ResolverObject));
}

TEST_F(ResolverCollectionTest, OwningCollectionsKeepMembersUntilRemoved) {
	auto owned = Collection<ResolverOwningCollection>("Owned");
	EXPECT_EQ(std::get<std::string>(owned->Serialize()), "morvadelle.tarqo.rpc.Core.ResolverOwningCollection");
	auto member = Make(*app, "M");
	std::weak_ptr<TestObject> weak = member;
	owned->LinkChild(member);
	owned->LinkChild(member);
	member.reset();
	ASSERT_FALSE(weak.expired());
	EXPECT_EQ(owned->Children().size(), 1u);
	owned->UnlinkChild(weak.lock());
	EXPECT_TRUE(weak.expired());

	// Clear unlinks and releases; destruction releases as well.
	auto a = Make(*app, "A", owned);
	auto b = Make(*app, "B", owned);
	std::weak_ptr<TestObject> weakA = a, weakB = b;
	a.reset();
	b.reset();
	owned->Clear();
	EXPECT_TRUE(weakA.expired());
	EXPECT_TRUE(weakB.expired());
	auto c = Make(*app, "C", owned);
	std::weak_ptr<TestObject> weakC = c;
	c.reset();
	owned.reset();
	EXPECT_TRUE(weakC.expired());

	// A member whose link failed stays owned until Clear.
	auto uninitialized = ResolverOwningCollection::New();
	auto orphan = Make(*app, "Orphan");
	std::weak_ptr<TestObject> weakOrphan = orphan;
	EXPECT_THROW(uninitialized->LinkChild(orphan), Core::ResolverObject::UninitializedException);
	orphan.reset();
	EXPECT_FALSE(weakOrphan.expired());
	uninitialized->Clear();
	EXPECT_TRUE(weakOrphan.expired());
}

TEST_F(ResolverCollectionTest, SetupsRecreateCollectionsByTypeName) {
	const auto& registry = Core::Serialization::Deserializers();
	for (auto [key, owning] : {std::pair{"morvadelle.tarqo.rpc.Core.ResolverCollection", false},
	                           std::pair{"morvadelle.tarqo.rpc.Core.ResolverOwningCollection", true}}) {
		SCOPED_TRACE(key);
		ASSERT_EQ(registry.count(key), 1u);
		EXPECT_EQ(registry.count(std::string("type.googleapis.com/") + key), 0u);
		auto created = registry.at(key)(nullptr);
		ASSERT_NE(std::dynamic_pointer_cast<ResolverCollection>(created), nullptr);
		EXPECT_EQ(std::dynamic_pointer_cast<ResolverOwningCollection>(created) != nullptr, owning);
		EXPECT_THROW(created->ExpectInitialized(), Core::ResolverObject::UninitializedException);
		EXPECT_EQ(std::get<std::string>(created->Serialize()), key);
	}
}

TEST_F(ResolverCollectionTest, UniqueChildIDs) {
	auto things = Collection<ResolverOwningCollection>("Things");
	std::vector<std::string> ids;
	for (int i = 0; i < 3; ++i) {
		ids.push_back(things->UniqueChildID("b"));
		Make(*app, ids.back(), things);
	}
	EXPECT_EQ(ids, (std::vector<std::string>{"b", "b_1", "b_2"}));
	EXPECT_EQ(things->UniqueChildID("c"), "c");
}

TEST_F(ResolverCollectionTest, FindOrCreateReturnsTheExistingChild) {
	auto first = Collection<ResolverOwningCollection>("Things");
	EXPECT_EQ(Collection<ResolverOwningCollection>("Things"), first);
	// A child of another class with the name does not count.
	auto other = Make(*app, "Others", root);
	auto created = Collection<ResolverCollection>("Others");
	EXPECT_NE(created.get(), static_cast<Core::ResolverObject*>(other.get()));
	EXPECT_EQ(resolver->Query("/Others").size(), 2u);
}

TEST_F(ResolverCollectionTest, ReferencesResolveToObjectsOfTheExpectedClass) {
	auto things = Collection<ResolverOwningCollection>("Things");
	auto a = Make(*app, "A", things);
	auto b = Make(*app, "B", things);
	auto others = Collection<ResolverCollection>("Others");
	auto elsewhere = Make(*app, "A", others);
	auto decoy = Make(*app, "Things", others);

	google::protobuf::RepeatedPtrField<morvadelle::tarqo::rpc::Communication::ChannelRef> refs;
	for (auto text : {"Things/A", "Things/Missing", "Things/B"})
		refs.Add()->set_ref(text);
	{
		ResolverWarnings warnings;
		auto found = Core::ResolveReferences<TestObject>(*resolver, refs, false, false);
		EXPECT_EQ(found, (std::vector<std::shared_ptr<TestObject>>{a, b}));
		EXPECT_EQ(warnings.lines, std::vector<std::string>{"No objects were found which match Things/Missing"});
	}
	{
		ResolverWarnings warnings;
		EXPECT_EQ(Core::ResolveReferences<TestObject>(*resolver, refs, false, true).size(), 2u);
		EXPECT_TRUE(warnings.lines.empty());
	}
	try {
		Core::ResolveReferences<TestObject>(*resolver, refs, true, false);
		ADD_FAILURE() << "no failure";
	} catch (const Resolver::Exception& e) {
		EXPECT_EQ(typeid(e), typeid(Resolver::Exception));
		EXPECT_STREQ(e.what(), "No objects were found which match Things/Missing");
	}
	google::protobuf::RepeatedPtrField<std::string> texts;
	*texts.Add() = "Things/B";
	*texts.Add() = "";
	EXPECT_THROW(Core::ResolveReferences<TestObject>(*resolver, texts, false, true), Core::URI::InvalidURIException);
	texts.RemoveLast();
	EXPECT_EQ(Core::ResolveReferences<TestObject>(*resolver, texts, false, true),
	          std::vector<std::shared_ptr<TestObject>>{b});

	// One match of the class among same-named objects of other classes; none of the class.
	EXPECT_EQ(Core::FindOne<ResolverCollection>(*resolver, Core::URI("Things")), things);
	EXPECT_EQ(Core::FindOne<TestObject>(*resolver, Core::URI("Things")), decoy);
	morvadelle::tarqo::rpc::Communication::ChannelRef ref;
	ref.set_ref("Things/A");
	EXPECT_EQ(Core::ResolveReference<TestObject>(*resolver, ref), a);
	EXPECT_THROW(Core::ResolveReference<ResolverCollection>(*resolver, ref), std::bad_cast);
	ref.set_ref("A");
	EXPECT_THROW(Core::ResolveReference<TestObject>(*resolver, ref), Resolver::URIMatchesMultipleObjectsException);
}
