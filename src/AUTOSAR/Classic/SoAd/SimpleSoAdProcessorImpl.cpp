#include "AUTOSAR/Classic/SoAd/SimpleSoAdProcessorImpl.h"

#include "AUTOSAR/Classic/SoAd/PduHeader.h"
#include "Core/Event.h"
#include "Core/Logger.h"
#include "Core/Util/Thread.h"
#include "Runtime/Scheduler.h"
#include "TCPIP/Socket.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace AUTOSAR::Classic {

namespace {

using SoAdTypes::PduHeaderSize;

constexpr const char* LogTag = "SimpleSoAdProcessor";
// An emptied buffer keeps its storage up to this size; a larger one is given back.
constexpr std::size_t KeptCapacity = 64 * 1024;
// A receive thread's buffer, and its longest wait between two drains of its socket.
constexpr std::size_t ReceiveBufferSize = 65535;
constexpr std::chrono::nanoseconds ReceivePollInterval{3'000'000};

SoAdTypes::PduHeader HeaderAt(const uint8_t* data) {
	return *SoAdTypes::DecodePduHeader(data, PduHeaderSize, false);
}

bool Oversized(const SoAdTypes::PduHeader& header) {
	return header.length > SimpleSoAdProcessor::MaxBufferedBytes - PduHeaderSize;
}

} // namespace

std::shared_ptr<SimpleSoAdProcessor> SimpleSoAdProcessor::New() {
	return std::make_shared<SimpleSoAdProcessorImpl>();
}

void SimpleSoAdProcessorImpl::Stream::Append(const uint8_t* data, std::size_t size) {
	if (size == 0)
		return;
	if (head == bytes.size()) {
		bytes.clear();
		head = 0;
	} else if (head > 0 && bytes.size() + size > bytes.capacity()) {
		bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(head));
		head = 0;
	}
	bytes.insert(bytes.end(), data, data + size);
}

void SimpleSoAdProcessorImpl::Stream::Consume(std::size_t size) {
	head += size;
	if (head == bytes.size()) {
		head = 0;
		if (bytes.capacity() > KeptCapacity)
			std::vector<uint8_t>().swap(bytes);
		else
			bytes.clear();
	}
}

void SimpleSoAdProcessorImpl::Stream::Clear() {
	Consume(Buffered());
	discard = 0;
}

SimpleSoAdProcessorImpl::~SimpleSoAdProcessorImpl() {
	// The follower's handlers first: from here on none of them runs. The receive threads hold
	// the processor only weakly and end at their next wait.
	subscription.reset();
	for (const auto& receiver : receivers)
		receiver->stop.store(true);
}

std::size_t SimpleSoAdProcessorImpl::DropOversized(Stream& stream, const TCPIP::TCPUDPEndpoint& endpoint,
                                                   uint64_t length, std::size_t available, std::string& warning) {
	const uint64_t whole = PduHeaderSize + length;
	const std::size_t here = std::size_t(std::min<uint64_t>(whole, available));
	stream.discard = whole - here;
	if (warning.empty())
		warning = ID() + " " + endpoint.ToString() + ": a PDU header announces " + std::to_string(length) +
		          " bytes, more than the " + std::to_string(MaxBufferedBytes) +
		          " bytes buffered per endpoint; the endpoint's bytes of that PDU are dropped";
	return here;
}

std::size_t SimpleSoAdProcessorImpl::Cut(Stream& stream, const EndpointPtr& endpoint, const uint8_t* base,
                                         std::size_t available, const std::shared_ptr<const void>& owner,
                                         std::string& warning) {
	auto& out = stream.delivery->pending;
	std::size_t end = 0;
	for (;;) {
		// The complete PDUs from `end` on, up to an incomplete or oversized one.
		const std::size_t first = end;
		std::size_t payload = 0;
		bool oversized = false;
		while (available - end >= PduHeaderSize) {
			const auto header = HeaderAt(base + end);
			if ((oversized = Oversized(header)))
				break;
			if (!SoAdTypes::PduFits(header, available - end))
				break;
			payload += header.length;
			end += PduHeaderSize + header.length;
		}
		// Slices of owned bytes; otherwise one owned copy for the batch, sliced.
		std::shared_ptr<const void> keeper = owner;
		uint8_t* to = nullptr;
		if (!owner && end > first) {
			auto copy = std::make_shared<std::vector<uint8_t>>(payload);
			to = copy->data();
			keeper = std::move(copy);
		}
		for (std::size_t at = first; at < end;) {
			const auto header = HeaderAt(base + at);
			const uint8_t* bytes = base + at + PduHeaderSize;
			if (to) {
				if (header.length > 0)
					std::memcpy(to, bytes, header.length);
				bytes = to;
				to += header.length;
			}
			out.push_back({endpoint, header.id, Core::BytesView(keeper, bytes, header.length)});
			at += PduHeaderSize + header.length;
		}
		if (!oversized)
			return end;
		end += DropOversized(stream, *endpoint, HeaderAt(base + end).length, available - end, warning);
	}
}

void SimpleSoAdProcessorImpl::Frame(Stream& stream, const EndpointPtr& endpoint, const Core::BytesView& data,
                                    std::string& warning) {
	const uint8_t* p = data.data();
	std::size_t n = data.size();
	if (stream.discard > 0) {
		const std::size_t k = std::size_t(std::min<uint64_t>(stream.discard, n));
		stream.discard -= k;
		p += k;
		n -= k;
	}
	if (stream.Buffered() == 0) {
		// Cut straight from the caller's data; only an incomplete tail is buffered.
		const std::size_t used = Cut(stream, endpoint, p, n, data.Owner(), warning);
		stream.Append(p + used, n - used);
		return;
	}
	stream.Append(p, n);
	stream.Consume(Cut(stream, endpoint, stream.bytes.data() + stream.head, stream.Buffered(), nullptr, warning));
}

void SimpleSoAdProcessorImpl::Deliver(const std::shared_ptr<Delivery>& delivery) {
	std::vector<CutPdu> batch;
	{
		std::lock_guard lock(streamsMutex);
		batch.swap(delivery->pending);
	}
	for (;;) {
		try {
			for (const auto& cut : batch)
				OnPDU(cut.endpoint, cut.id, cut.payload);
		} catch (...) {
			std::lock_guard lock(streamsMutex);
			delivery->pending.clear();
			delivery->running = false;
			throw;
		}
		batch.clear();
		std::lock_guard lock(streamsMutex);
		if (delivery->pending.empty()) {
			// The emptied batch keeps its storage for the next data.
			delivery->pending.swap(batch);
			delivery->running = false;
			return;
		}
		batch.swap(delivery->pending);
	}
}

void SimpleSoAdProcessorImpl::HandleStreamData(const EndpointPtr& endpoint, const Core::BytesView& data,
                                               unsigned long skipped) {
	if (!endpoint)
		return;
	std::string warning;
	std::shared_ptr<Delivery> delivery;
	{
		std::lock_guard lock(streamsMutex);
		auto it = streams.find(*endpoint);
		if (it == streams.end()) {
			if (streams.size() < MaxEndpoints) {
				endpointsFull = false;
				it = streams.try_emplace(*endpoint).first;
			} else if (!endpointsFull) {
				endpointsFull = true;
				warning = ID() + " buffers the streams of " + std::to_string(MaxEndpoints) +
				          " endpoints; the data of further endpoints is dropped";
			}
		}
		if (it != streams.end()) {
			Stream& stream = it->second;
			// After a gap the stream goes on at an unknown place: the new data starts with a header.
			if (skipped != 0)
				stream.Clear();
			Frame(stream, endpoint, data, warning);
			if (!stream.delivery->running && !stream.delivery->pending.empty()) {
				stream.delivery->running = true;
				delivery = stream.delivery;
			}
		}
	}
	if (!warning.empty())
		Core::Log(LogTag).w() << warning;
	if (delivery)
		Deliver(delivery);
}

void SimpleSoAdProcessorImpl::HandleDatagram(const EndpointPtr& endpoint, const Core::BytesView& datagram) const {
	if (datagram.size() < PduHeaderSize)
		return;
	// A handler may keep a payload view: it must own its bytes.
	const Core::BytesView owned = datagram.Owner() ? datagram : Core::BytesView::Copy(datagram.data(), datagram.size());
	const uint8_t* data = owned.data();
	const std::size_t size = owned.size();
	for (std::size_t at = 0; size - at >= PduHeaderSize;) {
		const auto header = HeaderAt(data + at);
		if (!SoAdTypes::PduFits(header, size - at))
			break;
		OnPDU(endpoint, header.id, Core::BytesView(owned.Owner(), data + at + PduHeaderSize, header.length));
		at += PduHeaderSize + header.length;
	}
}

void SimpleSoAdProcessorImpl::HandleConnectionStateChange(const TCPIP::TCPUDPEndpoint& endpoint,
                                                          TCPIP::Follower::ConnectionStateChange state) {
	std::lock_guard lock(streamsMutex);
	auto it = streams.find(endpoint);
	if (it == streams.end())
		return;
	if (state == TCPIP::Follower::ConnectionStateChange::OpenedOrDetected)
		it->second.Clear();
	else
		streams.erase(it);
}

SimpleSoAdProcessorImpl::Usage SimpleSoAdProcessorImpl::BufferUsage() {
	std::lock_guard lock(streamsMutex);
	Usage usage;
	usage.endpoints = streams.size();
	for (const auto& [endpoint, stream] : streams)
		usage.bytes += stream.bytes.capacity();
	return usage;
}

std::unique_ptr<SimpleSoAdProcessorImpl::Subscription> SimpleSoAdProcessorImpl::Subscribe(Runtime::Scheduler* scheduler) {
	auto old = std::move(subscription);
	subscription = std::make_unique<Subscription>();
	subscription->scheduler = scheduler;
	StopReceivers();
	auto source = follower.lock();
	if (!source) {
		// Socket mode: a PDU cut off by the restart is gone.
		{
			std::lock_guard lock(streamsMutex);
			streams.clear();
		}
		for (auto it = sockets.begin(); it != sockets.end();) {
			if (auto socket = it->lock()) {
				AddSocket(socket);
				++it;
			} else {
				it = sockets.erase(it);
			}
		}
		return old;
	}
	std::weak_ptr<SimpleSoAdProcessorImpl> weak = std::static_pointer_cast<SimpleSoAdProcessorImpl>(shared_from_this());
	auto& handlers = subscription->handlers;
	handlers.push_back(source->OnUDPData().Add(
	    [weak](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& endpoint, const Core::BytesView& datagram) {
		    if (auto self = weak.lock())
			    self->HandleDatagram(endpoint, datagram);
	    }));
	handlers.push_back(source->OnTCPData().Add([weak](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& endpoint,
	                                                  const Core::BytesView& data, unsigned long skipped) {
		if (auto self = weak.lock())
			self->HandleStreamData(endpoint, data, skipped);
	}));
	handlers.push_back(source->OnTCPConnectionStateChanged().Add(
	    [weak](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& endpoint, TCPIP::Follower::ConnectionStateChange state) {
		    auto self = weak.lock();
		    if (self && endpoint)
			    self->HandleConnectionStateChange(*endpoint, state);
	    }));
	return old;
}

void SimpleSoAdProcessorImpl::AddSocket(const std::shared_ptr<TCPIP::Socket>& socket) {
	if (!socket || !subscription || !subscription->scheduler)
		return;
	std::erase_if(receivers, [](const std::shared_ptr<Receiver>& receiver) { return receiver->stop.load(); });
	for (const auto& receiver : receivers)
		if (receiver->socket == socket)
			return;
	auto receiver = std::make_shared<Receiver>();
	receiver->socket = socket;
	receivers.push_back(receiver);
	std::weak_ptr<SimpleSoAdProcessorImpl> weak = std::static_pointer_cast<SimpleSoAdProcessorImpl>(shared_from_this());
	subscription->scheduler->QueueThreadFunction(
	    [weak, receiver](Runtime::Scheduler* scheduler) { ReceiveLoop(weak, *receiver, scheduler); });
}

void SimpleSoAdProcessorImpl::StopReceivers(const TCPIP::Socket* socket) {
	std::erase_if(receivers, [socket](const std::shared_ptr<Receiver>& receiver) {
		if (socket && receiver->socket.get() != socket)
			return false;
		receiver->stop.store(true);
		return true;
	});
}

void SimpleSoAdProcessorImpl::ReceiveLoop(const std::weak_ptr<SimpleSoAdProcessorImpl>& processor, Receiver& receiver,
                                          Runtime::Scheduler* scheduler) {
	// However the loop ends, the entry counts as ended: attaching the socket again starts anew.
	struct Ended {
		Receiver& receiver;
		~Ended() { receiver.stop.store(true); }
	} ended{receiver};
	TCPIP::Socket& socket = *receiver.socket;
	Core::Event* activity = nullptr;
	bool stream = false;
	try {
		Core::Util::Thread::SetCurrentThreadName("SimpleSoAdProcessor Rx " + socket.GetName());
		try {
			activity = &socket.GetActivityEvent();
		} catch (const std::exception&) {
			// A socket without an activity event is polled.
		}
		stream = socket.GetIPProtocol() == TCPIP::IPProtocol::TCP;
	} catch (const TCPIP::Socket::Exception&) {
		return;
	}
	static const EndpointPtr unknownEndpoint = std::make_shared<const TCPIP::TCPUDPEndpoint>();
	std::shared_ptr<std::vector<uint8_t>> buffer;
	while (!receiver.stop.load()) {
		{
			auto self = processor.lock();
			if (!self)
				return;
			try {
				while (!receiver.stop.load()) {
					// A handler that keeps a view keeps the buffer: the next receive takes a new one.
					if (!buffer || buffer.use_count() > 1)
						buffer = std::make_shared<std::vector<uint8_t>>(ReceiveBufferSize);
					auto received = socket.ReceiveFrom(buffer->data(), ReceiveBufferSize, buffer);
					if (!received)
						break;
					const EndpointPtr endpoint = received->Endpoint ? EndpointPtr(received->Endpoint) : unknownEndpoint;
					if (stream)
						self->HandleStreamData(endpoint, received->Received, 0);
					else
						self->HandleDatagram(endpoint, received->Received);
				}
			} catch (const TCPIP::Socket::Exception&) {
				return;
			}
		}
		if (receiver.stop.load())
			return;
		// Throws once the scheduler stops, which ends the thread.
		if (activity)
			scheduler->WaitFor(ReceivePollInterval, *activity);
		else
			scheduler->WaitFor(ReceivePollInterval);
	}
}

void SimpleSoAdProcessorImpl::Attach(const std::shared_ptr<TCPIP::Follower>& source) {
	std::unique_ptr<Subscription> old;
	{
		std::lock_guard lock(attachMutex);
		follower = source;
		sockets.clear();
		if (subscription)
			old = Subscribe(subscription->scheduler);
	}
}

void SimpleSoAdProcessorImpl::Attach(const std::shared_ptr<TCPIP::Socket>& socket) {
	std::lock_guard lock(attachMutex);
	follower.reset();
	sockets.push_back(socket);
	if (subscription)
		AddSocket(socket);
}

void SimpleSoAdProcessorImpl::Detach() {
	std::unique_ptr<Subscription> old;
	{
		std::lock_guard lock(attachMutex);
		old = std::move(subscription);
		StopReceivers();
	}
}

void SimpleSoAdProcessorImpl::Detach(const std::shared_ptr<TCPIP::Socket>& socket) {
	std::lock_guard lock(attachMutex);
	// An empty socket matches the entries whose sockets are gone.
	std::erase_if(sockets, [&](const std::weak_ptr<TCPIP::Socket>& entry) { return entry.lock() == socket; });
	if (socket)
		StopReceivers(socket.get());
}

void SimpleSoAdProcessorImpl::ComponentStart() {
	std::unique_ptr<Subscription> old;
	{
		std::lock_guard lock(attachMutex);
		old = Subscribe(GetScheduler());
	}
}

void SimpleSoAdProcessorImpl::ComponentStop() {
	Detach();
}

} // namespace AUTOSAR::Classic
