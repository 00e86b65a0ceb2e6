// Source handles: finding, holding and mirroring a source, the state rules, the open task and
// its controllers, the reset task.

#include "SourceSupport.h"

#include "support/LogCapture.h"

#include "Communication/Controller.h"
#include "Communication/FlexRayController.h"
#include "Communication/PhysicalConnector.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"
#include "Communication/SourceHandleImpl.h"
#include "Communication/Topology.h"
#include "Core/ResolverCollection.h"
#include "IO/TestFiles.h"

#include <atomic>
#include <thread>

namespace {

using IOTest::ErrorOf;

using namespace SourceTest;
using testsupport::LogCapture;
using TestSupport::FakeCANDriver;
using TestSupport::FakeEthernetDriver;
using TestSupport::FakeFlexRayDriver;
using TestSupport::FakeLINDriver;

class SourceHandleTest : public SourceFixture {};

TEST_F(SourceHandleTest, InitializeMakesItNotReadyWithItsCollections) {
	Communication::SourceHandle::Configuration config;
	config.set_sourcedescription("fake:none");
	auto handle = Communication::SourceHandle::New(config);
	EXPECT_EQ(handle->SourceState(), State::Uninitialized);
	handle->Initialize(app.get(), "H");
	EXPECT_EQ(handle->SourceState(), State::NotReady);
	EXPECT_EQ(handle->GetNotReadyReason(), Reason::Initializing);
	ASSERT_TRUE(handle->Discovery());
	ASSERT_TRUE(handle->Controllers());
	EXPECT_EQ(handle->Discovery()->ID(), "Discovery");
	EXPECT_EQ(handle->Controllers()->ID(), "Controllers");
	EXPECT_EQ(handle->GetObjectLevel(), 2004u);
	EXPECT_TRUE(handle->IsObjectLevel(2));
	EXPECT_FALSE(handle->IsObjectLevel(3));
	auto* impl = dynamic_cast<Communication::SourceHandleImpl*>(handle.get());
	ASSERT_NE(impl, nullptr);
	EXPECT_EQ(ErrorOf([&] { impl->SetState(State::NotReady, Reason::NotApplicable); }),
	          "Must set a reason for Frames::Source::State::NotReady");
}

// NotFound before a source was held, SourceWentAway after, and the source stays held.
TEST_F(SourceHandleTest, SearchFindsHoldsAndLosesTheSource) {
	auto handle = Handle("fake:s");
	EXPECT_FALSE(handle->SearchFor());
	EXPECT_EQ(handle->SourceState(), State::NotReady);
	EXPECT_EQ(handle->GetNotReadyReason(), Reason::NotFound);

	auto source = AddSource("s", {});
	int raised = 0;
	auto registration = handle->OnStateMutation().Add([&] { ++raised; });
	ASSERT_TRUE(handle->SearchFor());
	EXPECT_EQ(handle->SourceState(), State::Ready);
	EXPECT_EQ(handle->Source(), source);
	EXPECT_GE(raised, 1);
	auto state = handle->CloneState();
	auto* message = dynamic_cast<Communication::SourceHandleImpl::StateMessage*>(state.get());
	ASSERT_NE(message, nullptr);
	EXPECT_EQ(message->source().uniqueidentifierstring(), "s");

	// the same source again adds no second mirroring handler
	ASSERT_TRUE(handle->SearchFor());
	raised = 0;
	source->Become(State::Disconnected);
	EXPECT_EQ(raised, 1);
	EXPECT_EQ(handle->SourceState(), State::Disconnected);

	frames->Remove("fake:s");
	EXPECT_FALSE(handle->SearchFor());
	EXPECT_EQ(handle->GetNotReadyReason(), Reason::SourceWentAway);
	EXPECT_EQ(handle->Source(), source);
}

TEST_F(SourceHandleTest, TwoMatchingSourcesUseTheFirstWithAWarning) {
	LogCapture log;
	auto first = AddSource("dup", {});
	AddSource("dup", {});
	auto handle = Handle("fake:dup");
	ASSERT_TRUE(handle->SearchFor());
	EXPECT_EQ(handle->Source(), first);
	EXPECT_EQ(log.Lines(), (std::vector<LogCapture::Line>{{Core::Logger::Level::Warning, "SourceHandleImpl",
	                                                       "For fake:dup, 2 sources were found, using the first"}}));
}

TEST_F(SourceHandleTest, OperationsRequireTheirStates) {
	AddSource("s", {});
	auto handle = Handle("fake:s");
	ASSERT_TRUE(handle->SearchFor());
	EXPECT_EQ(ErrorOf([&] { handle->Start(); }),
	          "The current state of the source handle was Ready however only Open was acceptable");
	EXPECT_EQ(ErrorOf([&] { handle->Stop(); }),
	          "The current state of the source handle was Ready however only Online was acceptable");
	handle->Open()->Execute();
	handle->Start()->Execute();
	EXPECT_EQ(handle->SourceState(), State::Online);
	EXPECT_EQ(ErrorOf([&] { handle->SearchFor(); }), "The current state of the source handle was Online however only "
	                                                 "Not Ready or Ready or Disconnected were acceptable");
	EXPECT_EQ(ErrorOf([&] { handle->Open()->Execute(); }),
	          "The current state of the source handle was Online however only Ready was acceptable");
	try {
		handle->Close();
		ADD_FAILURE() << "no exception";
	} catch (const Communication::SourceHandle::InvalidStateException& e) {
		EXPECT_EQ(e.CurrentState(), static_cast<int32_t>(State::Online));
		EXPECT_EQ(e.AcceptableStates(), std::vector<int32_t>{static_cast<int32_t>(State::Open)});
	}
}

TEST_F(SourceHandleTest, DriversAreFoundIgnoringSpacesAndCase) {
	auto can = std::make_shared<FakeCANDriver>("fake CAN1", "CAN1");
	auto second = std::make_shared<FakeCANDriver>("fake can 1", "can 1");
	auto handle = Handle("fake:s");
	EXPECT_EQ(handle->GetDriverFromDescription("CAN1"), nullptr); // no source held
	AddSource("s", {can, second});
	ASSERT_TRUE(handle->SearchFor());
	EXPECT_EQ(handle->GetDriverFromDescription("can 1"), can);
	EXPECT_EQ(handle->GetDriverFromDescription(" C A N 1 "), can);
	EXPECT_EQ(handle->GetDriverFromDescription("CAN2"), nullptr);
}

// One controller per CAN driver and FlexRay entry, in the handle and the topology; drivers
// whose controller cannot be made are logged and skipped.
TEST_F(SourceHandleTest, OpeningMakesAControllerPerDriver) {
	LogCapture log;
	AddSource("s", {std::make_shared<FakeCANDriver>("CAN 1", "CAN1"), std::make_shared<FakeLINDriver>("LIN 1", "LIN1"),
	                std::make_shared<FakeEthernetDriver>("ETH 1", "ETH1"),
	                std::make_shared<FakeFlexRayDriver>("FR", "FR", std::vector<bool>{false, true})});
	auto handle = Handle("fake:s");
	ASSERT_TRUE(handle->SearchFor());
	handle->Open()->Execute();
	EXPECT_EQ(handle->SourceState(), State::Open);
	EXPECT_EQ(ChildIDs(handle->Controllers()), (std::vector<std::string>{"CAN 1 Controller", "ETH 1 Controller",
	                                                                     "FR Controller 1", "FR Controller 2"}));
	EXPECT_EQ(ChildIDs(module->Topology()->Controllers()), ChildIDs(handle->Controllers()));

	auto created = dynamic_cast<Communication::SourceHandleImpl&>(*handle).CreatedControllers();
	ASSERT_EQ(created.size(), 4u);
	auto config = created[0]->CloneConfiguration();
	auto& can = dynamic_cast<const morvadelle::tarqo::rpc::Communication::CANController&>(*config);
	EXPECT_EQ(can.controllerbase().driveridentifier(), "CAN 1");
	EXPECT_EQ(can.controllerbase().driverdescription(), "CAN1");
	EXPECT_EQ(can.controllerbase().sourcehandle().ref(), handle->URITo(false));
	for (unsigned i = 0; i < 2; ++i) {
		auto fr = created[2 + i]->CloneConfiguration();
		auto& message = dynamic_cast<const morvadelle::tarqo::rpc::Communication::FlexRayController&>(*fr);
		EXPECT_EQ(message.indexwithindriver(), i);
		EXPECT_EQ(message.controllerbase().listenonly(), i == 1);
	}

	std::vector<std::string> warnings;
	for (auto& line : log.Lines())
		if (line.level == Core::Logger::Level::Warning && line.tag == "Source Handle")
			warnings.push_back(line.message);
	EXPECT_EQ(warnings, std::vector<std::string>{"Failed to create LIN 1 because it is a driver of an unknown type"});
}

TEST_F(SourceHandleTest, OpenFailuresLeaveNoControllers) {
	auto source = AddSource("s", {std::make_shared<FakeCANDriver>("CAN 1", "CAN1")});
	auto handle = Handle("fake:s");
	EXPECT_EQ(ErrorOf([&] { handle->Open()->Execute(); }),
	          "The current state of the source handle was Not Ready however only Ready was acceptable");
	ASSERT_TRUE(handle->SearchFor());
	source->script = [](const std::string& step) {
		if (step == "Open")
			throw std::runtime_error("device unplugged");
	};
	EXPECT_EQ(ErrorOf([&] { handle->Open()->Execute(); }), "device unplugged");
	EXPECT_TRUE(handle->Controllers()->Children().empty());

	std::weak_ptr<Communication::SourceHandle> weak = handle;
	source->script = nullptr;
	source->Become(State::Ready);
	auto task = handle->Open();
	handle.reset();
	module->SourceHandles()->Clear();
	EXPECT_TRUE(weak.expired());
	task->Execute(); // a task that outlives its handle does nothing
	EXPECT_EQ(source->Steps(), std::vector<std::string>{"Open"});
}

TEST_F(SourceHandleTest, ReopeningKeepsControllerIDsApart) {
	auto source = AddSource("s", {std::make_shared<FakeCANDriver>("CAN 1", "CAN1")});
	auto handle = Handle("fake:s");
	ASSERT_TRUE(handle->SearchFor());
	handle->Open()->Execute();
	// the collections do not own the controllers: a user's reference keeps the first alive
	auto first = dynamic_cast<Communication::SourceHandleImpl&>(*handle).CreatedControllers();
	handle->Close()->Execute();
	ASSERT_EQ(handle->SourceState(), State::Ready);
	handle->Open()->Execute();
	EXPECT_EQ(ChildIDs(module->Topology()->Controllers()),
	          (std::vector<std::string>{"CAN 1 Controller", "CAN 1 Controller 2"}));
}

TEST_F(SourceHandleTest, ResetStopsClosesAndDropsTheSource) {
	auto source = AddSource("s", {});
	auto handle = Handle("fake:s");
	ASSERT_TRUE(handle->SearchFor());
	handle->Open()->Execute();
	handle->Start()->Execute();
	handle->ResetSource()->Execute();
	EXPECT_EQ(source->Steps(), (std::vector<std::string>{"Open", "Start", "Stop", "Close"}));
	EXPECT_EQ(handle->SourceState(), State::Disconnected);
	EXPECT_EQ(handle->GetNotReadyReason(), Reason::SourceWentAway);
	EXPECT_EQ(handle->Source(), nullptr);
	source->Become(State::Online); // the dropped source no longer reaches the handle
	EXPECT_EQ(handle->SourceState(), State::Disconnected);
	EXPECT_TRUE(handle->SearchFor());

	source->Become(State::Disconnected);
	handle->ResetSource()->Execute();
	EXPECT_EQ(source->Steps(), (std::vector<std::string>{"Open", "Start", "Stop", "Close"}));
}

TEST_F(SourceHandleTest, ADeserializedHandleOpensItself) {
	AddSource("s", {std::make_shared<FakeCANDriver>("CAN 1", "CAN1")});
	Core::Serialization::CreationParameters params;
	params.CreationType = Core::Serialization::CreationParameters::Type::Deserialized;
	auto handle = Handle("fake:s", "H", params);
	EXPECT_EQ(handle->SourceState(), State::Open);
	EXPECT_EQ(ChildIDs(handle->Controllers()), std::vector<std::string>{"CAN 1 Controller"});
}

// Handles come and go while their source changes state on another thread.
TEST_F(SourceHandleTest, AHandleDestroyedWhileItsSourceChangesStateIsSafe) {
	auto source = AddSource("s", {});
	std::atomic<bool> done{false};
	std::thread changer([&] {
		while (!done.load())
			for (auto s : {State::Ready, State::Opening, State::Open})
				source->Become(s);
	});
	for (int i = 0; i < 1000; ++i) {
		source->Become(State::Ready);
		Communication::SourceHandle::Configuration config;
		config.set_sourcedescription("fake:s");
		auto handle = Communication::SourceHandle::New(config);
		handle->Initialize(app.get(), "H" + std::to_string(i));
		try {
			handle->SearchFor();
		} catch (const Communication::SourceHandle::InvalidStateException&) {
		}
	}
	done = true;
	changer.join();
}

} // namespace

namespace {

// Each open refreshes the physical connectors, whose drivers are found through the other
// handle: two opens in parallel never wait on each other.
TEST_F(SourceHandleTest, CrossReferencedHandlesOpenInParallel) {
	std::vector<std::shared_ptr<Communication::SourceHandle>> handles;
	std::vector<std::shared_ptr<Communication::PhysicalConnector>> connectors;
	for (std::string name : {"a", "b"}) {
		AddSource(name, {std::make_shared<FakeCANDriver>("CAN " + name, "CAN" + name)});
		handles.push_back(Handle("fake:" + name, name));
		ASSERT_TRUE(handles.back()->SearchFor());
	}
	for (int i = 0; i < 2; ++i) {
		Communication::PhysicalConnector::Configuration config;
		config.mutable_sourcehandle()->set_ref(handles[1 - i]->URITo(false));
		config.set_driverdescription(i == 0 ? "CANb" : "CANa");
		connectors.push_back(Communication::PhysicalConnector::New(config));
		connectors.back()->Initialize(app.get(), "P" + std::to_string(i));
		module->PhysicalConnectors()->LinkChild(connectors.back());
	}
	for (int round = 0; round < 1000; ++round) {
		std::thread other([&] { handles[1]->Open()->Execute(); });
		handles[0]->Open()->Execute();
		other.join();
		for (auto& handle : handles)
			handle->Close()->Execute();
	}
	EXPECT_EQ(connectors[0]->Driver(), handles[1]->GetDriverFromDescription("CANb"));
	EXPECT_EQ(connectors[1]->Driver(), handles[0]->GetDriverFromDescription("CANa"));
}

} // namespace
