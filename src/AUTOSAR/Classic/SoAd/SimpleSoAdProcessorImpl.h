#pragma once

#include "AUTOSAR/Classic/SoAd/SimpleSoAdProcessor.h"
#include "TCPIP/Follower.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace AUTOSAR::Classic {

// Each endpoint's unframed TCP bytes lie in one contiguous buffer that is read from its front and
// compacted when it must grow, so a header or payload is always read in one piece. While nothing
// is buffered, PDUs are cut straight from the incoming data and only an incomplete tail is
// buffered. PDUs that lie whole in owned incoming data are handed on as slices of it; others are
// copied once, a batch sharing one new buffer.
//
// A receive thread reads into a 65,535-byte buffer that it gives each receive as the owner of the
// bytes; a buffer that a handler still holds a view of is left to it and a new one is taken.
//
// Locks: attachMutex before streamsMutex, never the other way; neither is held while a handler of
// OnPDU or of the follower runs, nor while a follower handle is dropped.
class SimpleSoAdProcessorImpl final : public SimpleSoAdProcessor {
public:
	using EndpointPtr = std::shared_ptr<const TCPIP::TCPUDPEndpoint>;

	~SimpleSoAdProcessorImpl() override;

	const std::type_info& GetTypeInfo() const override { return typeid(SimpleSoAdProcessor); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	void Attach(const std::shared_ptr<TCPIP::Follower>& follower) override;
	void Attach(const std::shared_ptr<TCPIP::Socket>& socket) override;
	void Detach() override;
	void Detach(const std::shared_ptr<TCPIP::Socket>& socket) override;

	// The follower's three callbacks.
	void HandleDatagram(const EndpointPtr& endpoint, const Core::BytesView& datagram) const;
	void HandleStreamData(const EndpointPtr& endpoint, const Core::BytesView& data, unsigned long skipped);
	void HandleConnectionStateChange(const TCPIP::TCPUDPEndpoint& endpoint, TCPIP::Follower::ConnectionStateChange state);

	// What the streams hold now: endpoints with an entry, and the storage of their unframed bytes.
	struct Usage {
		std::size_t endpoints = 0;
		std::size_t bytes = 0;
	};
	Usage BufferUsage();

protected:
	void ComponentStart() override;
	void ComponentStop() override;

private:
	struct CutPdu {
		EndpointPtr endpoint;
		unsigned int id;
		Core::BytesView payload;
	};
	// The PDUs of one endpoint waiting to be raised, and whether a thread is raising them: only
	// that thread raises, so they go out in stream order however many threads deliver data.
	struct Delivery {
		std::vector<CutPdu> pending;
		bool running = false;
	};
	struct Stream {
		std::vector<uint8_t> bytes;
		std::size_t head = 0;
		// Bytes of an oversized PDU still to be dropped as they arrive.
		uint64_t discard = 0;
		std::shared_ptr<Delivery> delivery = std::make_shared<Delivery>();

		std::size_t Buffered() const { return bytes.size() - head; }
		void Append(const uint8_t* data, std::size_t size);
		void Consume(std::size_t size);
		void Clear();
	};
	struct Subscription {
		std::vector<Core::CallbackHandle> handlers;
		Runtime::Scheduler* scheduler = nullptr;
	};
	// One socket's receive thread; the thread ends at its next wait once `stop` is set.
	struct Receiver {
		std::shared_ptr<TCPIP::Socket> socket;
		std::atomic<bool> stop{false};
	};

	// Frames `data` onto the stream and appends the PDUs it completes to the stream's delivery;
	// a warning to write once the lock is released goes to `warning`.
	void Frame(Stream& stream, const EndpointPtr& endpoint, const Core::BytesView& data, std::string& warning);
	// Appends the PDUs that lie whole in `available` bytes from `base` to the stream's delivery,
	// as slices when `owner` keeps the bytes, else as slices of one copy; drops oversized PDUs.
	// Returns the bytes used.
	std::size_t Cut(Stream& stream, const EndpointPtr& endpoint, const uint8_t* base, std::size_t available,
	                const std::shared_ptr<const void>& owner, std::string& warning);
	// Notes an oversized header at `at` (bytes `available` from there on): drops what is there of
	// its PDU and arranges for the rest to be dropped.
	std::size_t DropOversized(Stream& stream, const TCPIP::TCPUDPEndpoint& endpoint, uint64_t length,
	                          std::size_t available, std::string& warning);
	// Raises the endpoint's pending PDUs unless another thread is at it already.
	void Deliver(const std::shared_ptr<Delivery>& delivery);
	// Replaces the subscription; returns the old one, to be dropped after attachMutex is released.
	// Called with attachMutex held.
	std::unique_ptr<Subscription> Subscribe(Runtime::Scheduler* scheduler);
	// Starts a receive thread for the socket unless one runs for it. Called with attachMutex held.
	void AddSocket(const std::shared_ptr<TCPIP::Socket>& socket);
	// Ends the receive threads (of one socket, or all). Called with attachMutex held.
	void StopReceivers(const TCPIP::Socket* socket = nullptr);
	// Drains the socket, frames what it gives and waits, until told to stop.
	static void ReceiveLoop(const std::weak_ptr<SimpleSoAdProcessorImpl>& processor, Receiver& receiver,
	                        Runtime::Scheduler* scheduler);

	std::weak_ptr<TCPIP::Follower> follower;
	std::vector<std::weak_ptr<TCPIP::Socket>> sockets;
	std::mutex streamsMutex;
	std::map<TCPIP::TCPUDPEndpoint, Stream> streams;
	bool endpointsFull = false;
	std::mutex attachMutex;
	std::unique_ptr<Subscription> subscription;
	std::vector<std::shared_ptr<Receiver>> receivers;
};

} // namespace AUTOSAR::Classic
