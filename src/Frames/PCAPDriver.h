#pragma once
// Live packet capture on a host network interface through libpcap: the capture device, the
// Ethernet driver that reads and injects on it, and the frame every captured packet becomes.

#include "Core/BytesView.h"
#include "Core/Event.h"
#include "Frames/EthernetDriver.h"
#include "Frames/EthernetFrame.h"
#include "Frames/Identifier.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct pcap;
struct pcap_pkthdr;

namespace Frames {

class PCAPSource;

// A captured packet: a plain Ethernet frame over its own copy of the captured bytes (clones share
// them), stamped with the capture time moved to the 2007 epoch.
using PCAPFrame = BasicEthernetFrame;

namespace PCAPInterface {

// One host interface and, while open, its libpcap handles: one capturing (promiscuous, packets
// handed over within a millisecond, non-blocking reads) and one injecting. A Linux packet socket
// is never given the frames it sent itself, so frames go out through the second handle and the
// capture handle sees them as the interface's own traffic: that echo confirms them. Echoes are recognised by their
// bytes alone (libpcap gives no direction for Ethernet captures), so a peer that sends the very
// bytes of a pending frame within two seconds confirms it.
//
// Injected frames wait in the pending table until their echo comes (confirmed Transmitted) or
// until they are two seconds old (confirmed Dropped); the table holds at most MaxPending frames,
// past which the oldest is confirmed Dropped at once, with a log line. Confirmations are raised
// by the caller of Dispatch, Send or PurgeUnconfirmed once it holds no lock of the device.
//
// Locks: the capture lock guards the capture handle (open, close, each dispatch batch); the
// injection lock the injection handle (each injection); the pending lock the pending table;
// taken in that order. The queue lock guards the two transmit queues. Held in shared ownership
// by a source and its driver.
class Device {
public:
	static constexpr std::size_t QueueCapacity = 512;
	static constexpr std::size_t MaxPending = 10000;
	static constexpr int64_t ConfirmTimeoutNs = 1999999999;
	using Events = std::vector<std::shared_ptr<NetworkEvent>>;

	Device(std::string name, std::string description, std::string address, std::string hardwareAddress);
	// The other's four texts; no handle, empty queues and table.
	Device(const Device& other);
	Device& operator=(const Device&) = delete;
	~Device();

	const std::string& Name() const noexcept { return name; }
	const std::string& Description() const noexcept { return description; }
	const std::string& Address() const noexcept { return address; }
	const std::string& HardwareAddress() const noexcept { return hardwareAddress; }

	// Opens both handles unless open; "Could not open " + name + " " + libpcap's error text.
	void Open();
	// Releases the handles (waiting for a dispatch batch in progress).
	void Close();
	bool IsOpen() const;
	// The capture handle's descriptor for poll, or -1.
	int SelectableFd() const;

	// Reads what the capture handle holds now without waiting: echoes of pending frames become
	// confirmations (status 0), other packets PCAPFrames; appended to `out`. False on a read
	// error or without a handle.
	bool Dispatch(Events& out, const std::shared_ptr<SourceIdentifier>& sourceId,
	              const std::shared_ptr<NetworkIdentifier>& network);
	// Appends the frame to the active transmit queue; false when it is full.
	bool Enqueue(const std::shared_ptr<EthernetFrame>& frame);
	// Injects the frame and registers it as pending; false when nothing was sent (no handle, an
	// empty frame, a refused injection). Confirmations of entries pushed out go to `out`.
	bool Send(const std::shared_ptr<EthernetFrame>& frame, Events& out);
	// Sends the detached queue in order; stops at the first failure (the rest is dropped).
	bool SendQueue(Events& out);
	// Confirms Dropped (status 1) every pending frame older than two seconds (steady clock).
	void PurgeUnconfirmed(Events& out);
	// Frames awaiting their echo.
	std::size_t PendingCount() const;

private:
	struct Key {
		const uint8_t* data;
		std::size_t size;
		bool operator==(const Key& other) const noexcept;
	};
	struct KeyHash {
		std::size_t operator()(const Key& key) const noexcept;
	};
	struct Pending {
		std::shared_ptr<EthernetFrame> frame;
		Core::BytesView bytes;
		int64_t sentAt;
	};
	using Order = std::list<Pending>;

	static void OnPacket(unsigned char* user, const ::pcap_pkthdr* header, const unsigned char* bytes);
	void Confirm(Order::iterator entry, int status, Events& out);

	const std::string name;
	const std::string description;
	const std::string address;
	const std::string hardwareAddress;

	mutable std::mutex captureMutex;
	pcap* capture = nullptr;

	mutable std::mutex queueMutex;
	int activeQueue = 0;
	std::vector<std::shared_ptr<EthernetFrame>> queues[2];

	std::mutex injectMutex;
	pcap* inject = nullptr;

	mutable std::mutex pendingMutex;
	Order pendingOrder; // oldest first
	std::unordered_multimap<Key, Order::iterator, KeyHash> pending;
	bool overflowLogged = false;
};

// The host interfaces that have a link-layer address, in libpcap's order.
// "Could not enumerate pcap devices" when libpcap cannot list them.
std::vector<std::shared_ptr<Device>> Enumerate();

} // namespace PCAPInterface

// The identifier of a packet-capture driver: the source's identifier; "Ethernet".
class PCAPDriverIdentifier final : public DriverIdentifier {
public:
	explicit PCAPDriverIdentifier(std::shared_ptr<SourceIdentifier> source) : source(std::move(source)) {}
	std::string ToString() const override { return source ? source->ToString() : std::string(); }
	// Equal to a driver identifier of the very same source identifier object.
	bool Equals(const Identifier& rhs) const override {
		auto* other = dynamic_cast<const PCAPDriverIdentifier*>(&rhs);
		return other && other->source == source;
	}
	std::string Description() const override { return "Ethernet"; }

private:
	const std::shared_ptr<SourceIdentifier> source;
};

// The Ethernet driver of a packet-capture source. Its read thread waits on the capture handle
// (at most 100 ms at a time, so unconfirmed frames are purged on time also on a silent link) and
// raises every captured frame and every confirmation on OnEvent, with no lock held. SubmitEvent
// queues Ethernet frames (512 at most per queue; past that it injects on the caller's thread)
// for the write thread, which injects each batch. The threads hold the driver; the read thread
// holds the source only per batch, so dropping the source's last owner ends the capture. Stop
// wakes both threads and joins them (a thread stopping itself is let go instead); a thread
// waiting for the join gives up the interpreter.
class PCAPDriver final : public EthernetDriver {
public:
	// "PCAPDriver initialized with a bad WeakPtr" when the source is gone.
	explicit PCAPDriver(const std::weak_ptr<PCAPSource>& source);
	~PCAPDriver() override;

	std::shared_ptr<DriverIdentifier> Identifier() const override { return identifier; }
	// Nop for anything but an Ethernet frame; Requested when queued; else Successful or Failed.
	IngressResult SubmitEvent(const std::shared_ptr<NetworkEvent>& event) override;
	uint64_t BaudRate() const override { return 100000000; }

	bool IsRunning() const noexcept { return running.load(); }
	// Starts the read and then the write thread unless running; needs a shared owner.
	void Start();
	void Stop();

private:
	void ReadLoop();
	void WriteLoop();
	void RaiseAll(PCAPInterface::Device::Events& events);

	const std::weak_ptr<PCAPSource> source;
	std::shared_ptr<SourceIdentifier> sourceIdentifier;
	std::shared_ptr<PCAPDriverIdentifier> identifier;
	std::shared_ptr<NetworkIdentifier> network;
	std::shared_ptr<PCAPInterface::Device> device;
	std::atomic<bool> running{false};
	std::mutex threadMutex;
	std::thread readThread;
	std::thread writeThread;
	Core::Event wake;
	int stopFd = -1;
};

} // namespace Frames
