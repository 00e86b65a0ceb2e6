#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "Core/Serialization.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include "Core/ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using AUTOSAR::Classic::ECUConfiguration;
using AUTOSAR::Classic::ECUConfigurationImpl;
using Message = ECUConfiguration::Message;

using TestSupport::Thrown;

namespace {

Message Sample() {
	Message config;
	config.mutable_canif()->mutable_canifinitcfg()->add_canifbuffercfg();
	config.add_can();
	config.add_can();
	config.mutable_com()->mutable_comconfig()->mutable_comtimebase()->set_comrxtimebase(0.005);
	return config;
}

const std::regex& BufferPattern() {
	static const std::regex pattern(R"(#\/CanIf\/CanIfInitCfg\/CanIfBufferCfg\/(\d+))");
	return pattern;
}
constexpr std::string_view BufferText = R"(#\/CanIf\/CanIfInitCfg\/CanIfBufferCfg\/(\d+))";


} // namespace

TEST(ECUConfiguration, NewCloneAndAnyRoundTrip) {
	auto empty = ECUConfiguration::New();
	ASSERT_TRUE(std::dynamic_pointer_cast<ECUConfigurationImpl>(empty));
	EXPECT_FALSE(empty->Configuration().has_canif());
	EXPECT_EQ(empty->Configuration().can_size(), 0);

	const Message sample = Sample();
	auto config = ECUConfiguration::New(sample);
	auto clone = config->CloneConfiguration();
	EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*clone, sample));

	google::protobuf::Any any;
	any.PackFrom(sample);
	const auto& deserializers = Core::Serialization::Deserializers();
	auto it = deserializers.find(any.type_url());
	ASSERT_NE(it, deserializers.end());
	auto rebuilt = std::dynamic_pointer_cast<ECUConfigurationImpl>(it->second(&any));
	ASSERT_TRUE(rebuilt);
	EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(rebuilt->Configuration(), sample));
	auto serialized = rebuilt->Serialize();
	ASSERT_TRUE(std::holds_alternative<Core::MessagePtr>(serialized));
	EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*std::get<Core::MessagePtr>(serialized), sample));
}

TEST(ECUConfiguration, WriterNotifiesOnceAfterUnlocking) {
	auto config = ECUConfiguration::New();
	int fired = 0;
	bool lockedInHandler = true;
	auto handle = config->OnConfigurationMutation().Add([&] {
		++fired;
		// The mutex is free again: another thread can take it.
		std::thread other([&] { lockedInHandler = !config->LockConfigurationRead().OwnsLock(); });
		other.join();
	});
	{
		auto outer = config->LockConfigurationWrite();
		auto inner = config->LockConfigurationWrite();
		config->MutableConfiguration().mutable_com();
	}
	EXPECT_EQ(fired, 1);
	EXPECT_FALSE(lockedInHandler);
}

TEST(ECUConfiguration, ResolveReferenceCachesPerThread) {
	const std::string reference = "#/CanIf/CanIfInitCfg/CanIfBufferCfg/3";
	std::smatch first;
	{
		std::string temporary = reference;
		first = ECUConfiguration::ResolveReference(temporary, BufferText, BufferPattern());
	}
	// The match refers to the cached copy, which outlives the caller's string.
	ASSERT_EQ(first.size(), 2u);
	EXPECT_EQ(first[1].str(), "3");
	// A cached answer does not run the expression: a pattern that matches nothing under the same
	// text still answers from the cache.
	static const std::regex never("x");
	auto second = ECUConfiguration::ResolveReference(reference, BufferText, never);
	EXPECT_EQ(second[1].str(), "3");
	// Another thread has its own cache.
	std::string otherThread;
	std::thread([&] {
		otherThread = Thrown<std::runtime_error>([&] { ECUConfiguration::ResolveReference(reference, BufferText, never); });
	}).join();
	EXPECT_EQ(otherThread, "Regex match failed while trying to resolve reference \"" + reference + "\"");
}

TEST(ECUConfiguration, ResolveReferenceFailures) {
	for (std::string reference : {"#/CanIf/CanIfInitCfg/CanIfBufferCfg/x", "#/CanIf/CanIfInitCfg/CanIfBufferCfg/3/"}) {
		SCOPED_TRACE(reference);
		EXPECT_EQ(Thrown<std::runtime_error>(
		              [&] { ECUConfiguration::ResolveReference(reference, BufferText, BufferPattern()); }),
		          "Regex match failed while trying to resolve reference \"" + reference + "\"");
	}
	// A failure leaves the cache usable.
	EXPECT_EQ(ECUConfiguration::ResolveReference("#/CanIf/CanIfInitCfg/CanIfBufferCfg/12", BufferText, BufferPattern())[1]
	              .str(),
	          "12");
}

TEST(ECUConfiguration, CheckedIndex) {
	auto match = ECUConfiguration::ResolveReference("#/CanIf/CanIfInitCfg/CanIfBufferCfg/3", BufferText, BufferPattern());
	EXPECT_EQ(ECUConfiguration::Index(match, 1, 4), 3u);
	EXPECT_EQ(Thrown<std::out_of_range>([&] { ECUConfiguration::Index(match, 1, 3); }),
	          "Index 3 of reference \"#/CanIf/CanIfInitCfg/CanIfBufferCfg/3\" is out of range (list size 3)");
	auto huge = ECUConfiguration::ResolveReference("#/CanIf/CanIfInitCfg/CanIfBufferCfg/99999999999999999999999",
	                                               BufferText, BufferPattern());
	EXPECT_THROW(ECUConfiguration::Index(huge, 1, 3), std::out_of_range);
}
