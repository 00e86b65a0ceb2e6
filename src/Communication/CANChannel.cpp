#include "Communication/CANChannel.h"

#include "Communication/CANCluster.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/ChannelBase.h"
#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Frames/CANFrame.h"
#include "Frames/CANFrameBuilder.h"
#include "Frames/Confirmation.h"

#include <algorithm>
#include <atomic>

namespace Communication {

namespace {

// The CAN channel: the bus template with the CAN acknowledgement, the bus time of CAN frames
// and ISO 11898-1 interfaces that sit on the channel. The cluster's bit rates are copied at
// each environment initialisation and read by any submitting thread.
class CANChannelImpl final : public ChannelBase<CANChannel, CANConnector, CANCluster> {
public:
	CANChannelImpl() = default;
	explicit CANChannelImpl(const Configuration& config) : ChannelBase(config) {}

	// The time the event occupies the bus, in seconds: identifier overhead (44 bits, 62 with an
	// extended identifier) plus the data bits, those of a bit-rate-switched frame at the data
	// rate (the nominal rate when the cluster has none). Classic frames carry at most 8 bytes.
	// 0 without a cluster bit rate and for anything but a CAN frame.
	float MeasurePercentOfSecond(const Event& event) const override {
		const auto baud = static_cast<float>(nominalRate.load(std::memory_order_relaxed));
		if (baud == 0.0f)
			return 0.0f;
		const auto* frame = Frames::InterfaceCast<Frames::CANFrame>(event.get());
		if (!frame)
			return 0.0f;
		const float overhead = frame->IsExtended() ? 62.0f : 44.0f;
		const uint8_t dlc = frame->DLC();
		const unsigned bytes =
		    dlc > 15 ? 0 : (frame->IsCANFD() ? Frames::CANFrameBuilder::CAN_DLCToDL(dlc, true) : std::min<uint8_t>(dlc, 8));
		float dataBits = static_cast<float>(bytes * 8);
		const auto fd = static_cast<float>(dataRate.load(std::memory_order_relaxed));
		if (frame->BaudrateSwitch() && fd != 0.0f)
			dataBits *= baud / fd;
		return (dataBits + overhead) / baud;
	}

	std::shared_ptr<ISO11898::ISO11898_1Interface> NewISO11898_1Interface() override;

	Core::MessagePtr CloneConfigurationLite() const override {
		return CloneBaseConfigurationLite<morvadelle::tarqo::rpc::Communication::CANChannelLite>();
	}

protected:
	// The CAN bus acknowledgement: NAK when a connector rejected the frame or nobody received
	// it, none when one forwarded it, else ACK; submitted into the channel without a source.
	void OnTrafficDistributed(const Event& event, const SubmissionResult& result, const std::shared_ptr<Connector>&,
	                          const ConnectorList&) override {
		auto frame = Frames::InterfaceCast<Frames::CANFrame>(event);
		if (!frame)
			return;
		Frames::CANDriver::TxStatus status;
		if (result.Rejected != 0)
			status = Frames::CANDriver::TxStatus::Aborted;
		else if (result.Forwarded != 0)
			return;
		else if (result.Acked != 0)
			status = Frames::CANDriver::TxStatus::Transmitted;
		else
			status = Frames::CANDriver::TxStatus::Aborted;
		EnqueueEvent(Frames::CANConfirmation::New(std::move(frame), status), nullptr);
	}

	std::shared_ptr<Controller> NewBusController(bool listenOnly) override {
		CANController::Configuration config;
		config.mutable_controllerbase()->set_listenonly(listenOnly);
		return CANController::New(config);
	}

	void EnvironmentInitialize() override {
		ChannelBase::EnvironmentInitialize();
		uint64_t nominal = 0;
		uint32_t data = 0;
		if (auto cluster = LookUpCluster()) {
			auto lock = cluster->LockConfigurationRead();
			const auto& config = cluster->GetConfiguration(lock);
			nominal = config.clusterbase().baudrate();
			data = config.fdbaudrate();
		}
		nominalRate.store(nominal);
		dataRate.store(data);
	}

private:
	std::atomic<uint64_t> nominalRate{0};
	std::atomic<uint32_t> dataRate{0};
};

// An ISO 11898-1 interface that is a node of the channel: it takes part through a connector of
// its own, acknowledges every frame it sees, and reports every confirmation on the channel.
// Indications and confirmations are raised on the thread that submits into the channel. The
// connector's ingress reaches the interface weakly, so a snapshot of the channel's connectors
// that outlives the interface calls nothing of it.
class ISO11898_1Impl final : public ISO11898::ISO11898_1Interface,
                             public std::enable_shared_from_this<ISO11898_1Impl> {
public:
	static std::shared_ptr<ISO11898_1Impl> New(const std::shared_ptr<CANChannelImpl>& channel) {
		auto made = std::shared_ptr<ISO11898_1Impl>(new ISO11898_1Impl(channel));
		made->connector = CANConnector::New();
		made->connector->Initialize(channel->GetApplication(), "ISO 11898-1 Connector");
		std::weak_ptr<ISO11898_1Impl> weak = made;
		made->connector->Ingress = Connector::IngressFunction([weak](const Connector::Event& event) {
			auto self = weak.lock();
			return self ? self->OnIngress(event) : Connector::IngressActions::Ignored;
		});
		made->connector->AttachToChannel(channel, false);
		return made;
	}

	~ISO11898_1Impl() override {
		if (connector && channel) {
			try {
				connector->AttachToChannel(nullptr, false);
			} catch (const std::exception& e) {
				Core::Log("Channel").e() << "Failed to detach the ISO 11898-1 Connector: " << e.what();
			}
		}
	}

	void L_Data_Request(uint32_t identifier, ISO11898::FrameFormats format, uint8_t dlc, Core::BytesView data) override {
		auto frame = std::make_shared<Frames::CANFrameBuilder>();
		frame->ArbIDSet(identifier, 0xFFFFFFFF);
		frame->ExtendedSet(ISO11898::FrameFormatIsExtended(format));
		frame->CANFDSet(ISO11898::FrameFormatIsCANFD(format));
		frame->DLCSet(dlc, 0xFF);
		frame->DataSet(data);
		connector->Egress(frame);
	}

private:
	explicit ISO11898_1Impl(std::shared_ptr<CANChannelImpl> c) : channel(std::move(c)) {}

	Connector::IngressActions OnIngress(const Connector::Event& event) {
		if (auto* frame = Frames::InterfaceCast<Frames::CANFrame>(event.get())) {
			L_Data_Indication(frame->ArbID(), ISO11898::MakeFrameFormat(frame->IsCANFD(), frame->IsExtended()),
			                  frame->DLC(), frame->Data());
			return Connector::IngressActions::Received;
		}
		if (auto* confirmation = Frames::InterfaceCast<Frames::CANConfirmation>(event.get())) {
			const auto& confirmed = confirmation->CANFrame();
			L_Data_Confirm(confirmed ? confirmed->ArbID() : 0,
			               confirmation->Status() == Frames::CANDriver::TxStatus::Transmitted
			                   ? ISO11898::TransferStatuses::Complete
			                   : ISO11898::TransferStatuses::Aborted);
		}
		return Connector::IngressActions::Ignored;
	}

	std::shared_ptr<CANChannelImpl> channel;
	std::shared_ptr<CANConnector> connector;
};

std::shared_ptr<ISO11898::ISO11898_1Interface> CANChannelImpl::NewISO11898_1Interface() {
	return ISO11898_1Impl::New(std::static_pointer_cast<CANChannelImpl>(
	    std::static_pointer_cast<Runtime::Component>(shared_from_this())));
}

} // namespace

std::shared_ptr<CANChannel> CANChannel::New(const Configuration& config) {
	return std::make_shared<CANChannelImpl>(config);
}

} // namespace Communication
