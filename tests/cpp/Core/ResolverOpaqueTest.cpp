#include "Core/ResolverOpaque.h"

#include "ObjectModelSupport.h"

#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"

#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

using Core::ResolverOpaque;
using Opaque = morvadelle::tarqo::rpc::Core::Opaque;

namespace {

TEST(ResolverOpaque, HoldsAndHandsOutItsText) {
	auto app = TestSupport::TestApplication::New();
	auto opaque = ResolverOpaque::New("");
	auto params = Core::Serialization::CreationParameters::Default();
	params.ShouldBeSerialized = true;
	opaque->Initialize(app.get(), "Note", std::nullopt, params);
	app->GetResolver()->Dirty(false);
	EXPECT_EQ(opaque->GetTypeInfo(), typeid(ResolverOpaque));
	EXPECT_EQ(static_cast<Opaque&>(*opaque->CloneConfiguration()).value(), "");

	int changes = 0;
	auto handle = opaque->OnConfigurationMutation().Add([&] {
		++changes;
		auto lock = opaque->LockConfigurationRead();
		EXPECT_EQ(opaque->GetValue(), "v");
	});
	opaque->assign("v").assign("v");
	EXPECT_EQ(changes, 2);
	EXPECT_TRUE(app->GetResolver()->Dirty());

	auto copy = opaque->CloneConfiguration();
	static_cast<Opaque&>(*copy).set_value("changed");
	EXPECT_EQ(opaque->GetValue(), "v");
	auto saved = opaque->Serialize();
	EXPECT_EQ(static_cast<Opaque&>(*std::get<Core::MessagePtr>(saved)).value(), "v");
}

TEST(ResolverOpaque, DeserializerTakesOnlyItsMessage) {
	const auto& deserializers = Core::Serialization::Deserializers();
	auto found = deserializers.find("type.googleapis.com/morvadelle.tarqo.rpc.Core.Opaque");
	ASSERT_NE(found, deserializers.end());
	Opaque message;
	message.set_value("kept");
	google::protobuf::Any any;
	any.PackFrom(message);
	auto object = std::dynamic_pointer_cast<ResolverOpaque>(found->second(&any));
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->GetValue(), "kept");

	// No configuration, or another message: refused, never read.
	EXPECT_THROW(found->second(nullptr), std::runtime_error);
	any.PackFrom(morvadelle::tarqo::rpc::Core::ObjectQuery());
	EXPECT_THROW(found->second(&any), std::runtime_error);
}

} // namespace
