// Signal ports, signal-to-I-PDU mappings and signal triggerings.

#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalPort.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/ISignalTriggering.h"
#include "Communication/Transformation.h"

#include "Runtime/ModelSupport.h"
#include "Runtime/SystemMapping.h"
#include "Runtime/VariableDataPrototype.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;
using Communication::ISignalPort;
using Communication::ISignalToIPDUMapping;
using Communication::ISignalTriggering;
using ModelSupport::Init;
using Line = testsupport::LogCapture::Line;

class SignalTopologyTest : public ::testing::Test {
protected:
	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
};

TEST_F(SignalTopologyTest, PortDirectionAndCarriedFields) {
	EXPECT_EQ(ISignalPort::New()->Direction(), cm::DIRECTION_IN);
	cm::ISignalPort config;
	config.mutable_connectorportbase()->set_direction(cm::DIRECTION_OUT);
	config.mutable_datafilter()->set_type(rt::DataFilter::ONE_EVERY_N);
	config.set_timeoutsecs(2.5);
	auto port = ISignalPort::New(config);
	EXPECT_EQ(port->Direction(), cm::DIRECTION_OUT);
	EXPECT_EQ(port->CopyConfiguration().SerializeAsString(), config.SerializeAsString());
}

TEST_F(SignalTopologyTest, MappingByteOrderAndDefaults) {
	const std::pair<rt::ByteOrders, Core::Codec::Endian> cases[] = {
	    {rt::MSB_FIRST, Core::Codec::Endian::Big},
	    {rt::MSB_LAST, Core::Codec::Endian::Little},
	    {rt::BYTE_ORDER_NONE, Core::Codec::Endian::Little},
	};
	for (auto [order, endian] : cases) {
		cm::ISignalToIPDUMapping config;
		config.set_byteorder(order);
		EXPECT_EQ(ISignalToIPDUMapping::New(config)->ByteOrder(), endian) << order;
	}
	auto empty = Init(ISignalToIPDUMapping::New({}), *app, "M");
	EXPECT_EQ(empty->StartPosition(), 0u);
	EXPECT_EQ(empty->ByteOrder(), Core::Codec::Endian::Big);
	for (int i = 0; i < 2; ++i) {
		try {
			empty->Signal();
			FAIL() << "no exception";
		} catch (const std::runtime_error& e) {
			EXPECT_STREQ(e.what(), "ISignalToIPDUMappingImpl must point to ISignal or ISignalGroup");
		}
	}
	EXPECT_THROW(empty->TargetDataType(), std::runtime_error);
}

TEST_F(SignalTopologyTest, MappingResolvesOnceItFindsTheSignal) {
	cm::ISignalToIPDUMapping config;
	config.mutable_isignal()->set_ref("Sig");
	config.set_startposition(12);
	auto mapping = Init(ISignalToIPDUMapping::New(config), *app, "M");
	try {
		mapping->Signal();
		FAIL() << "no exception";
	} catch (const Core::Resolver::ObjectNotFoundException& e) {
		EXPECT_STREQ(e.what(), "No objects were found which match Sig");
	}

	// A signal whose system signal a mapping targets with a variable data prototype.
	cm::ISignal signalConfig;
	signalConfig.mutable_systemsignal()->set_ref("/Sys");
	auto signal = Init(Communication::ISignal::New(signalConfig), *app, "Sig");
	auto element = Init(Runtime::VariableDataPrototype::New({}), *app, "Element");
	rt::SystemMapping system;
	auto* entry = system.add_datamappings()->mutable_senderreceivertosignalmapping();
	entry->mutable_systemsignal()->set_ref("/Sys");
	entry->mutable_dataelement()->mutable_targetdataprototype()->set_ref("Element");
	auto systemMapping = Init(Runtime::SystemMapping::New(system), *app, "SM");

	EXPECT_EQ(std::get<0>(mapping->Signal()), signal);
	EXPECT_EQ(mapping->VariableDataPrototype(), element);
	EXPECT_EQ(mapping->Trigger(), nullptr);

	EXPECT_EQ(mapping->StartPosition(), 12u);
}

TEST_F(SignalTopologyTest, GroupMappingsHaveNoTargetType) {
	cm::ISignalGroup groupConfig;
	groupConfig.add_transformationproperties()->mutable_someip();
	auto group = Init(Communication::ISignalGroup::New(groupConfig), *app, "Grp");
	cm::ISignalToIPDUMapping config;
	config.mutable_isignalgroup()->set_ref("Grp");
	auto mapping = Init(ISignalToIPDUMapping::New(config), *app, "M");
	EXPECT_EQ(std::get<1>(mapping->Signal()), group);
	EXPECT_EQ(mapping->TargetDataType().index(), 0u);
	EXPECT_EQ(mapping->VariableDataPrototype(), nullptr);
	EXPECT_EQ(mapping->TransformationConfig(), group->TransformationConfig());

	cm::ISignalToIPDUMapping wrong;
	wrong.mutable_isignal()->set_ref("Grp");
	EXPECT_THROW(Init(ISignalToIPDUMapping::New(wrong), *app, "W")->Signal(), std::bad_cast);
}

// A port registered under the ID, kept alive by the test.
std::shared_ptr<ISignalPort> Port(Core::Application& app, const std::string& id) {
	return Init(ISignalPort::New(), app, id);
}

TEST_F(SignalTopologyTest, PermanentPortIsWrittenWholeAndNotifiedAfterUnlocking) {
	auto triggering = Init(ISignalTriggering::New({}), *app, "T");
	auto port = Port(*app, "P");
	std::atomic<int> mutations{0}, changes{0};
	std::string seenRef;
	auto onMutation = triggering->OnConfigurationMutation().Add([&] {
		++mutations;
		// Another thread can read the configuration: the triggering's lock is not held here.
		std::thread reader([&] {
			auto lock = triggering->LockConfigurationRead();
			auto copy = triggering->CloneConfiguration();
			seenRef = static_cast<const cm::ISignalTriggering&>(*copy).isignalports(0).ref();
		});
		reader.join();
	});
	auto onPorts = triggering->OnPortsChanged.Add([&] { ++changes; });
	triggering->AddPort(port, true);
	EXPECT_EQ(mutations.load(), 1);
	EXPECT_EQ(changes.load(), 1);
	EXPECT_EQ(seenRef, port->URITo(false));
	EXPECT_EQ(triggering->Ports(), (std::vector<std::shared_ptr<Communication::ConnectorPort>>{port}));

	auto inMemory = Port(*app, "Q");
	triggering->AddPort(inMemory, false);
	EXPECT_EQ(mutations.load(), 1);
	EXPECT_EQ(changes.load(), 2);
	EXPECT_EQ(triggering->Ports().size(), 2u);
	EXPECT_EQ(triggering->GetISignalPorts(), (std::vector<std::shared_ptr<ISignalPort>>{port}));

	// Not initialised: only the configuration's own callback.
	auto bare = ISignalTriggering::New({});
	int bareMutations = 0, bareChanges = 0;
	auto h1 = bare->OnConfigurationMutation().Add([&] { ++bareMutations; });
	auto h2 = bare->OnPortsChanged.Add([&] { ++bareChanges; });
	bare->AddPort(port, true);
	EXPECT_EQ(bareMutations, 1);
	EXPECT_EQ(bareChanges, 0);
	EXPECT_THROW(bare->Ports(), Core::ResolverObject::UninitializedException);
}

TEST_F(SignalTopologyTest, PortsLeaveOutReferencesThatNameNothing) {
	testsupport::LogCapture log;
	auto first = Port(*app, "P1");
	auto third = Port(*app, "P3");
	cm::ISignalTriggering config;
	config.add_isignalports()->set_ref("P1");
	config.add_isignalports()->set_ref("P2");
	config.add_isignalports()->set_ref("P3");
	config.add_isignalports()->set_ref("P1");
	auto triggering = Init(ISignalTriggering::New(config), *app, "T");
	auto ports = triggering->Ports();
	EXPECT_EQ(ports, (std::vector<std::shared_ptr<Communication::ConnectorPort>>{first, third, first}));
	EXPECT_EQ(log.Tagged("Resolver"),
	          (std::vector<Line>{{Core::Logger::Level::Warning, "Resolver", "No objects were found which match P2"}}));

	auto made = triggering->MakePort(cm::DIRECTION_OUT);
	EXPECT_EQ(made->Direction(), cm::DIRECTION_OUT);
	EXPECT_EQ(triggering->Ports().size(), 3u);
}

TEST_F(SignalTopologyTest, TriggerResolvesEveryCall) {
	auto none = ISignalTriggering::New({});
	auto item = none->Trigger();
	EXPECT_EQ(item.index(), 0u);
	EXPECT_EQ(std::get<0>(item), nullptr);

	cm::ISignalTriggering config;
	config.mutable_isignal()->set_ref("Sig");
	auto triggering = Init(ISignalTriggering::New(config), *app, "T");
	EXPECT_THROW(triggering->Trigger(), Core::Resolver::ObjectNotFoundException);
	auto signal = Init(Communication::ISignal::New({}), *app, "Sig");
	EXPECT_EQ(std::get<0>(triggering->Trigger()), signal);

	cm::ISignalTriggering wrong;
	wrong.mutable_isignal()->set_ref("T");
	EXPECT_THROW(Init(ISignalTriggering::New(wrong), *app, "W")->Trigger(), std::bad_cast);
	EXPECT_EQ(triggering->GetTypeInfo(), typeid(ISignalTriggering));
}

// Every lookup of an empty (malformed) reference: the URI's error where the lookup lets errors
// through, an empty answer where it turns every failure into one.
TEST_F(SignalTopologyTest, MalformedReferences) {
	cm::ISignalTriggering triggering;
	triggering.mutable_isignal()->set_ref("");
	cm::ISignalTriggering ports;
	ports.add_isignalports()->set_ref("");
	cm::ISignalToIPDUMapping mapping;
	mapping.mutable_isignal()->set_ref("");
	cm::ISignal signal;
	signal.mutable_systemsignal()->set_ref("");
	signal.add_transformationproperties()->mutable_endtoend();
	cm::ISignalGroup group;
	group.add_isignals()->set_ref("");
	group.mutable_systemsignalgroup()->set_ref("");

	auto t = Init(ISignalTriggering::New(triggering), *app, "T");
	auto p = Init(ISignalTriggering::New(ports), *app, "P");
	auto m = Init(ISignalToIPDUMapping::New(mapping), *app, "M");
	auto s = Init(Communication::ISignal::New(signal), *app, "S");
	auto g = Init(Communication::ISignalGroup::New(group), *app, "G");
	const std::function<void()> throwing[] = {
	    [&] { t->Trigger(); },
	    [&] { p->Ports(); },
	    [&] { p->GetISignalPorts(); },
	    [&] { m->Signal(); },
	    [&] { s->SystemSignal(); },
	    [&] { s->CompuMethod(); },
	    [&] { s->TransformationConfig()->Transform(); },
	    [&] { g->ISignals(); },
	};
	for (std::size_t i = 0; i < std::size(throwing); ++i)
		EXPECT_THROW(throwing[i](), Core::URI::InvalidURIException) << i;
	EXPECT_EQ(g->SystemSignalGroup(), nullptr);
	// The target type reads the reference text without resolving it.
	EXPECT_EQ(s->TargetDataType().index(), 0u);
}

} // namespace
