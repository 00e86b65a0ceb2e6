#include "Runtime/SystemMapping.h"

#include "Runtime/System.h"
#include "Runtime/Trigger.h"
#include "Runtime/TriggerInterface.h"
#include "Runtime/Unit.h"
#include "Runtime/VariableDataPrototype.h"

#include "ModelSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

namespace rpc = morvadelle::tarqo::rpc::Runtime;
using Line = testsupport::LogCapture::Line;

rpc::SystemMapping Configuration() {
	rpc::SystemMapping config;
	auto* clientServer = config.add_datamappings()->mutable_clientservertosignalmapping();
	clientServer->mutable_callsignal()->set_ref("Call");
	clientServer->mutable_returnsignal()->set_ref("Return");
	clientServer->mutable_clientserveroperation()->mutable_targetoperation()->set_ref("Operation");
	auto* senderReceiver = config.add_datamappings()->mutable_senderreceivertosignalmapping();
	senderReceiver->mutable_systemsignal()->set_ref("/Signals/Speed");
	senderReceiver->mutable_dataelement()->mutable_targetdataprototype()->set_ref("Element");
	auto* trigger = config.add_datamappings()->mutable_triggertosignalmapping();
	trigger->mutable_systemsignal()->set_ref("Wake");
	trigger->mutable_trigger()->mutable_trigger()->set_ref("Tick");
	config.add_datamappings()->mutable_senderreceivertosignalgroupmapping()->mutable_signalgroup()->set_ref("Group");
	config.add_datamappings();
	return config;
}

TEST(SystemMapping, SignalsMatchByTheirReferenceText) {
	auto app = TestSupport::TestApplication::New();
	auto mapping = ModelSupport::Init(Runtime::SystemMapping::New(Configuration()), *app, "Mapping");
	const auto& entries = mapping->DataMappings();
	ASSERT_EQ(entries.size(), 5u);
	EXPECT_TRUE(entries[0]->IsSystemSignalMatch("Call"));
	EXPECT_FALSE(entries[0]->IsSystemSignalMatch("Return"));
	EXPECT_TRUE(entries[1]->IsSystemSignalMatch("/Signals/Speed"));
	EXPECT_FALSE(entries[1]->IsSystemSignalMatch("Signals/Speed"));
	EXPECT_TRUE(entries[2]->IsSystemSignalMatch("Wake"));
	for (int i : {3, 4}) {
		EXPECT_TRUE(entries[i]->IsSystemSignalMatch(""));
		EXPECT_FALSE(entries[i]->IsSystemSignalMatch("Group"));
	}
	EXPECT_THROW(Runtime::SystemMapping::New({})->DataMappings(), Core::ResolverObject::UninitializedException);
}

TEST(SystemMapping, TargetsAreResolvedOnceFound) {
	testsupport::LogCapture log;
	auto app = TestSupport::TestApplication::New();
	auto mapping = ModelSupport::Init(Runtime::SystemMapping::New(Configuration()), *app, "Mapping");
	auto entries = mapping->DataMappings();

	// A data mapping stays usable after its system mapping is gone.
	mapping.reset();
	auto notATarget = ModelSupport::Init(Runtime::Unit::New("V"), *app, "Operation");
	EXPECT_EQ(entries[0]->Target().index(), 0u);
	EXPECT_EQ(entries[0]->Target().index(), 0u);
	EXPECT_EQ(entries[1]->Target().index(), 0u);
	EXPECT_EQ(entries[1]->Target().index(), 0u);
	EXPECT_EQ(entries[3]->Target().index(), 0u);
	EXPECT_EQ(log.Tagged("DataMapping"),
	          (std::vector<Line>{{Core::Logger::Level::Warning, "DataMapping", "Not a valid variable data prototype: Operation"},
	                             {Core::Logger::Level::Error, "DataMapping", "Failed to resolve target ref: Element"}}));

	auto element = ModelSupport::Init(Runtime::VariableDataPrototype::New({}), *app, "Element");
	auto tick = ModelSupport::Init(Runtime::Trigger::New({}), *app, "Tick");
	EXPECT_EQ(std::get<1>(entries[1]->Target()), element);
	EXPECT_EQ(std::get<2>(entries[2]->Target()), tick);
	// Kept once found, even when the object leaves the resolver's tree.
	tick.reset();
	EXPECT_TRUE(std::get<2>(entries[2]->Target()));
	EXPECT_EQ(log.Tagged("DataMapping").size(), 2u);
}

TEST(SystemMapping, ConfigurationOnlyClassesKeepTheirMessages) {
	rpc::System system;
	system.set_category("SYSTEM");
	*system.add_systemmappings() = Configuration();
	*system.add_systemmappings() = rpc::SystemMapping();
	auto object = Runtime::System::New(system);
	EXPECT_EQ(object->CopyConfiguration().SerializeAsString(), system.SerializeAsString());
	EXPECT_EQ(std::make_shared<Runtime::System>()->CopyConfiguration().ByteSizeLong(), 0u);

	rpc::TriggerInterface triggers;
	triggers.set_isservice(true);
	triggers.add_triggers();
	triggers.add_triggers();
	auto app = TestSupport::TestApplication::New();
	auto interface = ModelSupport::Init(Runtime::TriggerInterface::New(triggers), *app, "Interface");
	EXPECT_EQ(interface->CopyConfiguration().triggers_size(), 2);
	EXPECT_TRUE(interface->Children().empty());
}

} // namespace
