#pragma once
// CAN channels, clusters and connectors in a test application: a fixture that makes initialised
// objects, connectors whose Ingress records what it is offered and answers a fixed vote, and
// CAN frames.

#include "Communication/CANChannel.h"
#include "Communication/CANCluster.h"
#include "Communication/CANConnector.h"
#include "Communication/ChannelBase.h"
#include "Communication/ConnectorBase.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"
#include "Runtime/RuntimeTestSupport.h"
#include "Runtime/SignalPoint.h"
#include "Runtime/SystemSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace CANBus {

using Action = Communication::Connector::IngressActions;
using Event = std::shared_ptr<Frames::NetworkEvent>;
using CANChannelBase =
    Communication::ChannelBase<Communication::CANChannel, Communication::CANConnector, Communication::CANCluster>;
using CANConnectorBase = Communication::ConnectorBase<Communication::CANConnector, Communication::CANChannel>;

inline std::shared_ptr<Frames::CANFrameBuilder> Frame(uint32_t id = 0x123, uint8_t dlc = 8, bool extended = false,
                                                      bool fd = false, bool brs = false) {
	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	frame->ArbIDSet(id).DLCSet(dlc).ExtendedSet(extended).CANFDSet(fd).BaudrateSwitchSet(brs);
	return frame;
}

// What a voter was offered.
struct Record {
	mutable std::mutex mutex;
	std::vector<Event> events;

	std::vector<Event> Events() const {
		std::lock_guard lock(mutex);
		return events;
	}
	// The confirmations offered, as TxStatus values.
	std::vector<Frames::CANDriver::TxStatus> Confirmations() const {
		std::vector<Frames::CANDriver::TxStatus> out;
		for (auto& e : Events())
			if (auto c = Frames::InterfaceCast<Frames::CANConfirmation>(e))
				out.push_back(c->Status());
		return out;
	}
	std::size_t FrameCount() const {
		std::size_t n = 0;
		for (auto& e : Events())
			n += Frames::InterfaceCast<Frames::CANFrame>(e) != nullptr;
		return n;
	}
};

struct Voter {
	std::shared_ptr<Communication::CANConnector> connector;
	std::shared_ptr<Record> record;
};

inline CANChannelBase& Base(Communication::CANChannel& channel) {
	return dynamic_cast<CANChannelBase&>(channel);
}
inline CANConnectorBase& Base(Communication::CANConnector& connector) {
	return dynamic_cast<CANConnectorBase&>(connector);
}

// The value a synchronously read signal child of the object reads now.
inline uint64_t ReadChildSignal(Core::Linkable& parent, const std::string& id, Runtime::Scheduler& scheduler) {
	for (auto& child : parent.Children())
		if (auto signal = std::dynamic_pointer_cast<Runtime::SystemSignal>(child); signal && signal->ID() == id) {
			auto point = signal->ReadFunction()(&scheduler, nullptr);
			auto* value = dynamic_cast<Runtime::SignalPoint*>(point.operator->());
			return static_cast<uint64_t>(value->PhysicalValue()->GetNumeric()->ToDouble());
		}
	ADD_FAILURE() << "no signal " << id;
	return 0;
}

class BusFixture : public ::testing::Test {
protected:
	std::shared_ptr<Communication::CANChannel> MakeChannel(const std::string& id = "CAN1", bool offload = false) {
		auto channel = Communication::CANChannel::New();
		channel->SetOffloadProcessing(offload);
		channel->Initialize(app.get(), id);
		return channel;
	}
	// Initialised and started with the stepped test scheduler (which runs no drain thread).
	std::shared_ptr<Communication::CANChannel> StartedChannel(const std::string& id = "CAN1", bool offload = false) {
		auto channel = MakeChannel(id, offload);
		channel->StartComponent(scheduler.get(), nullptr);
		return channel;
	}
	// A connector on the channel whose Ingress records the event and answers vote.
	Voter AddVoter(const std::shared_ptr<Communication::CANChannel>& channel, const std::string& id,
	               Action vote = Action::Received) {
		Voter voter{Communication::CANConnector::New(), std::make_shared<Record>()};
		voter.connector->Initialize(app.get(), id);
		std::weak_ptr<Record> weak = voter.record;
		voter.connector->Ingress = Communication::Connector::IngressFunction([weak, vote](const Event& event) {
			if (auto record = weak.lock()) {
				std::lock_guard lock(record->mutex);
				record->events.push_back(event);
			}
			return vote;
		});
		voter.connector->AttachToChannel(channel, false);
		return voter;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
};

} // namespace CANBus
