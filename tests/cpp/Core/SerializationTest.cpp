#include "Core/Version.h"
#include "Core/Serialization.h"

#include <gtest/gtest.h>

using namespace Core::Serialization;

TEST(SerializationTest, DefaultCreationParameters) {
	const auto& d = CreationParameters::Default();
	EXPECT_EQ(d.CreationType, CreationParameters::Type::Created);
	EXPECT_EQ(d.VersionCreatedWith, Core::Version::ThisBuild());
	EXPECT_FALSE(d.ShouldBeSerialized);
	EXPECT_TRUE(d.ModificationTriggersDirty);
	EXPECT_EQ(d.Setup, nullptr);
	EXPECT_EQ(d.ProgressTask, nullptr);
	EXPECT_EQ(&d, &CreationParameters::Default());
}

TEST(SerializationTest, FirstRegistrationOfAKeyWins) {
	int calls = 0;
	RegisterDeserializer("test.First", [&](const google::protobuf::Any*) {
		calls = 1;
		return nullptr;
	});
	RegisterDeserializer("test.First", [&](const google::protobuf::Any*) {
		calls = 2;
		return nullptr;
	});
	auto& registry = Deserializers();
	ASSERT_EQ(registry.count("test.First"), 1u);
	registry.at("test.First")(nullptr);
	EXPECT_EQ(calls, 1);
	// Keys are exact texts: a type-URL prefix makes another key.
	EXPECT_EQ(registry.count("type.googleapis.com/test.First"), 0u);
}
