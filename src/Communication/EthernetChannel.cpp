#include "Communication/EthernetChannel.h"

#include "Communication/ChannelBase.h"
#include "Communication/EthernetCluster.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetController.h"
#include "Communication/SocketAddress.h"
#include "Communication/SocketConnectionBundle.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrame.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Communication {

namespace {

constexpr uint32_t taggedBit = 1u << 16;

// The tag as a lock-free word: the 802.1Q tag control information in the low 16 bits, bit 16
// set while the channel is tagged.
uint32_t TagWordOf(const EthernetChannel::Configuration& config) {
	return config.taggedchannel() ? (taggedBit | (config.vlanidentifier() & 0xFFFFu)) : 0u;
}

// A list resolved once and then kept.
template <typename T>
struct Cache {
	std::mutex mutex;
	bool filled = false;
	std::vector<std::shared_ptr<T>> objects;

	std::optional<std::vector<std::shared_ptr<T>>> Get() {
		std::lock_guard lock(mutex);
		if (!filled)
			return std::nullopt;
		return objects;
	}
	// Keeps the first list stored; returns what is kept.
	std::vector<std::shared_ptr<T>> Fill(std::vector<std::shared_ptr<T>> resolved) {
		std::lock_guard lock(mutex);
		if (!filled) {
			objects = std::move(resolved);
			filled = true;
		}
		return objects;
	}
};

// The Ethernet channel: the bus template with VLAN tagging of egress frames, transmit
// confirmations and the bus time of frames at the cluster's bit rate. The tag word mirrors the
// configuration in an atomic (refreshed by SetVLANIdentifier and after every configuration
// change), and the bit rate is copied from the cluster at each environment initialisation, so
// tagging, routing and measuring take no lock.
class EthernetChannelImpl final : public ChannelBase<EthernetChannel, EthernetConnector, EthernetCluster> {
public:
	EthernetChannelImpl() = default;
	explicit EthernetChannelImpl(const Configuration& config) : ChannelBase(config), tagWord(TagWordOf(config)) {}

	void SetVLANIdentifier(std::optional<uint16_t> id, std::optional<uint8_t> priority,
	                       std::optional<bool> isDropEligible) override {
		if (id && *id > 0x0FFF)
			throw std::runtime_error("VLAN identifier " + std::to_string(*id) + " is above 4095");
		if (id && priority && *priority > 7)
			throw std::runtime_error("VLAN priority " + std::to_string(*priority) + " is above 7");
		auto lock = this->LockConfigurationWrite();
		if (id) {
			uint32_t word = *id;
			if (priority)
				word |= static_cast<uint32_t>(*priority) << 13;
			if (isDropEligible && *isDropEligible)
				word |= 1u << 12;
			configuration.set_vlanidentifier(word & 0xFFFFu);
			configuration.set_taggedchannel(true);
		} else {
			configuration.set_taggedchannel(false);
		}
		tagWord.store(TagWordOf(configuration), std::memory_order_release);
	}

	std::optional<VLANTag> GetVLANIdentifier() const override {
		const uint32_t word = tagWord.load(std::memory_order_acquire);
		if (!(word & taggedBit))
			return std::nullopt;
		return VLANTag{static_cast<uint16_t>(word & 0x0FFF), static_cast<uint8_t>((word >> 13) & 7),
		               (word & (1u << 12)) != 0};
	}

	std::vector<std::shared_ptr<SocketAddress>> GetSocketAddresses() override {
		if (auto kept = socketAddresses.Get())
			return *kept;
		auto refs = CopyConfiguration().socketaddresses();
		return socketAddresses.Fill(Core::ResolveReferences<SocketAddress>(*Resolver("GetSocketAddresses"), refs, false, false));
	}

	std::vector<std::shared_ptr<SocketConnectionBundle>> GetSocketConnectionBundles() override {
		if (auto kept = bundles.Get())
			return *kept;
		return bundles.Fill(ResolveBundles(*Resolver("GetSocketConnectionBundles")));
	}

	void MarkApplicationDirty() override {
		tagWord.store(TagWordOf(CopyConfiguration()), std::memory_order_release);
		ChannelBase::MarkApplicationDirty();
	}

	// The frame's bits over the cluster's bit rate; 0 without a cluster rate and for anything
	// but an Ethernet frame. Only the bytes the frame holds count (a tag the channel inserted
	// does).
	float MeasurePercentOfSecond(const Event& event) const override {
		const auto rate = static_cast<float>(baudRate.load(std::memory_order_relaxed));
		if (rate == 0.0f)
			return 0.0f;
		const auto* frame = Frames::InterfaceCast<Frames::EthernetFrame>(event.get());
		if (!frame)
			return 0.0f;
		return static_cast<float>(frame->PeekData().size() * 8) / rate;
	}

	Core::MessagePtr CloneConfigurationLite() const override {
		return CloneBaseConfigurationLite<morvadelle::tarqo::rpc::Communication::EthernetChannelLite>();
	}

protected:
	// IEEE 802.1Q egress tagging of a frame a connector sends. A frame that already carries the
	// channel's VLAN identifier passes as it is; one with another 0x8100 tag gets the channel's
	// tag as an outer 0x9100 tag; others get a 0x8100 tag after the source address. The tagged
	// copy keeps timestamp, source, network and Arbitrary, and nothing else (processing flags
	// start clear).
	void OnConnectorEgress(const Event& event, Event& replacement) override {
		const uint32_t word = tagWord.load(std::memory_order_acquire);
		if (!(word & taggedBit))
			return;
		const auto* frame = Frames::InterfaceCast<Frames::EthernetFrame>(event.get());
		if (!frame)
			return;
		const auto bytes = frame->PeekData();
		const std::size_t n = bytes.size();
		if (n < 14)
			return;
		const uint16_t tci = static_cast<uint16_t>(word & 0xFFFF);
		const bool alreadyTagged = bytes[12] == 0x81 && bytes[13] == 0x00;
		if (alreadyTagged && n >= 16 && ((bytes[14] << 8 | bytes[15]) & 0x0FFF) == (tci & 0x0FFF))
			return;
		// Filled by appending: the buffer is written once, with no zeroing pass before the copy.
		std::vector<uint8_t> tagged;
		tagged.reserve(n + 4);
		tagged.insert(tagged.end(), bytes.begin(), bytes.begin() + 12);
		const uint8_t tag[4] = {static_cast<uint8_t>(alreadyTagged ? 0x91 : 0x81), 0x00, static_cast<uint8_t>(tci >> 8),
		                        static_cast<uint8_t>(tci)};
		tagged.insert(tagged.end(), tag, tag + 4);
		tagged.insert(tagged.end(), bytes.begin() + 12, bytes.end());
		replacement = std::make_shared<Frames::BasicEthernetFrame>(Core::BytesView::Owning(std::move(tagged)),
		                                                           frame->Timestamp(), frame->GetSource(),
		                                                           frame->GetNetwork(), frame->Arbitrary());
	}

	// The transmit confirmation of an Ethernet frame: Dropped when a connector rejected it or
	// nobody received it, none when one forwarded it, else Transmitted; it names the frame the
	// sender submitted and is put into the channel without a source.
	void OnTrafficDistributed(const Event& event, const SubmissionResult& result, const std::shared_ptr<Connector>&,
	                          const ConnectorList&) override {
		auto frame = Frames::InterfaceCast<Frames::EthernetFrame>(event);
		if (!frame)
			return;
		Frames::EthernetDriver::TxStatus status;
		if (result.Rejected != 0)
			status = Frames::EthernetDriver::TxStatus::Dropped;
		else if (result.Forwarded != 0)
			return;
		else if (result.Acked != 0)
			status = Frames::EthernetDriver::TxStatus::Transmitted;
		else
			status = Frames::EthernetDriver::TxStatus::Dropped;
		EnqueueEvent(Frames::EthernetConfirmation::New(std::move(frame), status), nullptr);
	}

	std::shared_ptr<Controller> NewBusController(bool listenOnly) override {
		EthernetController::Configuration config;
		config.mutable_controllerbase()->set_listenonly(listenOnly);
		return EthernetController::New(config);
	}

	// The configured PDU triggerings, then those the socket connection bundles carry (a PDU
	// identifier whose triggering cannot be resolved is skipped with a warning), duplicates kept;
	// resolved once and kept.
	std::vector<std::shared_ptr<PDUTriggering>> ResolvePDUTriggeringReferences() override {
		if (auto kept = pduTriggerings.Get())
			return *kept;
		auto resolved = ChannelBase::ResolvePDUTriggeringReferences();
		auto resolver = this->GetResolver();
		if (!resolver)
			return resolved;
		for (const auto& bundle : ResolveBundles(*resolver))
			for (const auto& pdu : bundle->GetAllPDUs()) {
				try {
					resolved.push_back(Core::ResolveReference<PDUTriggering>(*resolver, pdu.pdutriggering()));
				} catch (const std::exception&) {
					Core::Log("EthernetChannel").w()
					    << "Referenced PDU Triggering " << pdu.pdutriggering().ref() << " was not found";
				}
			}
		return pduTriggerings.Fill(std::move(resolved));
	}

	void EnvironmentInitialize() override {
		ChannelBase::EnvironmentInitialize();
		uint64_t rate = 0;
		if (auto cluster = LookUpCluster()) {
			auto lock = cluster->LockConfigurationRead();
			rate = cluster->GetConfiguration(lock).clusterbase().baudrate();
		}
		baudRate.store(rate);
	}

private:
	std::shared_ptr<Core::Resolver> Resolver(const char* operation) const {
		auto resolver = this->GetResolver();
		if (!resolver)
			throw std::runtime_error(std::string("EthernetChannel uninitialized in call to ") + operation);
		return resolver;
	}
	std::vector<std::shared_ptr<SocketConnectionBundle>> ResolveBundles(Core::Resolver& resolver) const {
		auto refs = CopyConfiguration().connectionbundles();
		return Core::ResolveReferences<SocketConnectionBundle>(resolver, refs, false, false);
	}

	Cache<SocketAddress> socketAddresses;
	Cache<SocketConnectionBundle> bundles;
	Cache<PDUTriggering> pduTriggerings;
	std::atomic<uint32_t> tagWord{0};
	std::atomic<uint64_t> baudRate{0};
};

} // namespace

std::shared_ptr<EthernetChannel> EthernetChannel::New(const Configuration& config) {
	return std::make_shared<EthernetChannelImpl>(config);
}

} // namespace Communication
