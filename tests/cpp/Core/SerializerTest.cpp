#include "Core/Serializer.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/ResolverObject.h"
#include "morvadelle/tarqo/rpc/Core/Application.pb.h"
#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"

using morvadelle::tarqo::rpc::Core::Application;

namespace {

// Stand-ins built from a message that no model class pairs with, so their keys are their own.
struct Configured : Core::ResolverObject {
	SerializeResult Serialize() const override { return {}; }
	static std::shared_ptr<Configured> New(const Application& message) {
		auto object = std::make_shared<Configured>();
		object->version = message.versioncreatedwith();
		return object;
	}
	std::string version;
};
struct Bare : Core::ResolverObject {
	SerializeResult Serialize() const override { return {}; }
};
struct OtherBare : Bare {};

const Core::Serializer<Configured, Application, false> configured{"morvadelle.tarqo.rpc.Core", "Application"};
const Core::EmptySerializer<Bare, false> bare{"tarqo.test", "Bare"};
const Core::EmptySerializer<OtherBare, false> duplicate{"tarqo.test", "Bare"};

std::string Mismatch(const google::protobuf::Any* any) {
	try {
		Core::Serializer<Configured, Application>::Deserialize(any);
	} catch (const std::runtime_error& e) {
		return e.what();
	}
	return "no error";
}

TEST(Serializer, PackedMessageRebuildsItsObject) {
	Application message;
	message.set_versioncreatedwith("1.2.3");
	google::protobuf::Any any;
	any.PackFrom(message);
	const auto& registry = Core::Serialization::Deserializers();
	auto entry = registry.find(any.type_url());
	ASSERT_NE(entry, registry.end());
	auto object = std::dynamic_pointer_cast<Configured>(entry->second(&any));
	ASSERT_TRUE(object);
	EXPECT_EQ(object->version, "1.2.3");

	any.set_type_url("example.org/morvadelle.tarqo.rpc.Core.Application"); // only the full name counts
	EXPECT_TRUE((Core::Serializer<Configured, Application>::Deserialize(&any)));
}

TEST(Serializer, WrongPayloadsAreMismatches) {
	google::protobuf::Any other;
	other.PackFrom(morvadelle::tarqo::rpc::Core::Opaque());
	google::protobuf::Any garbage;
	garbage.set_type_url("type.googleapis.com/morvadelle.tarqo.rpc.Core.Application");
	garbage.set_value("\xff\xff\xff");
	google::protobuf::Any noSlash;
	noSlash.set_type_url("morvadelle.tarqo.rpc.Core.Application");
	EXPECT_EQ(Mismatch(&other), "Deserializer mismatch: got type.googleapis.com/morvadelle.tarqo.rpc.Core.Opaque");
	EXPECT_EQ(Mismatch(&garbage), "Deserializer mismatch: got type.googleapis.com/morvadelle.tarqo.rpc.Core.Application");
	EXPECT_EQ(Mismatch(&noSlash), "Deserializer mismatch: got morvadelle.tarqo.rpc.Core.Application");
	EXPECT_EQ(Mismatch(nullptr), "Deserializer mismatch: got ");
}

TEST(Serializer, EmptyKindsIgnoreTheirArgumentAndTheFirstRegistrationStays) {
	const auto& registry = Core::Serialization::Deserializers();
	auto entry = registry.find("tarqo.test.Bare");
	ASSERT_NE(entry, registry.end());
	google::protobuf::Any any;
	any.PackFrom(Application());
	for (const google::protobuf::Any* argument : std::vector<const google::protobuf::Any*>{nullptr, &any}) {
		auto object = entry->second(argument);
		ASSERT_TRUE(object);
		EXPECT_EQ(typeid(*object), typeid(Bare));
	}
}

TEST(SerializerKeys, CatalogueKeysAreDistinct) {
	std::set<std::string> keys;
	int empty = 0;
	for (const auto& entry : Core::SerializerKeys::Table) {
		std::string key = std::string(entry.package) + "." + std::string(entry.name);
		if (entry.empty)
			++empty;
		else
			key = std::string(Core::SerializerDetail::TypeUrlPrefix) + key;
		EXPECT_TRUE(keys.insert(key).second) << key;
		EXPECT_EQ(entry.package.rfind("morvadelle.tarqo.rpc.", 0), 0u) << entry.className;
	}
	EXPECT_EQ(keys.size(), 108u);
	EXPECT_EQ(empty, 7);
	static_assert(Core::SerializerKeys::Of("Communication::ProvidedEventGroup").name == "EventHandler");
}

} // namespace
