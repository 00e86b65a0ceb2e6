#include "Frames/PCAPDriver.h"

#include "Core/EnvironmentProvider.h"
#include "Core/IPAddress.h"
#include "Core/Logger.h"
#include "Core/Util/Net.h"
#include "Core/Util/Thread.h"
#include "Frames/Confirmation.h"
#include "Frames/PCAPBuffer.h"
#include "Frames/PCAPSource.h"

#include <pcap/pcap.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace Frames {

namespace {

constexpr int SnapshotLength = 65535;

int64_t SteadyNanos() {
	return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The kernel ring of the capture handle. libpcap's immediate mode gives every packet a slot of
// the full snapshot length (64 KiB), so its default 2 MiB ring holds some thirty frames and
// loses most of a fast burst; the block ring packs packets by their size instead and hands each
// block over after at most BlockTimeoutMs.
constexpr int CaptureBufferBytes = 8 << 20;
constexpr int BlockTimeoutMs = 1;

// An activated handle on the interface, or the error text.
pcap_t* Activate(const std::string& name, bool capturing, std::string& error) {
	char errorText[PCAP_ERRBUF_SIZE] = {};
	pcap_t* handle = pcap_create(name.c_str(), errorText);
	if (!handle) {
		error = errorText;
		return nullptr;
	}
	pcap_set_snaplen(handle, SnapshotLength);
	pcap_set_promisc(handle, 1);
	if (capturing) {
		pcap_set_buffer_size(handle, CaptureBufferBytes);
		pcap_set_timeout(handle, BlockTimeoutMs);
	} else {
		pcap_set_timeout(handle, -1);
		pcap_set_immediate_mode(handle, 1);
	}
	const int status = pcap_activate(handle);
	if (status < 0) {
		error = pcap_geterr(handle);
		if (error.empty())
			error = pcap_statustostr(status);
		pcap_close(handle);
		return nullptr;
	}
	return handle;
}

} // namespace

namespace PCAPInterface {

Device::Device(std::string name, std::string description, std::string address, std::string hardwareAddress)
    : name(std::move(name)), description(std::move(description)), address(std::move(address)),
      hardwareAddress(std::move(hardwareAddress)) {
	queues[0].reserve(QueueCapacity);
	queues[1].reserve(QueueCapacity);
	pending.reserve(MaxPending);
}

Device::Device(const Device& other) : Device(other.name, other.description, other.address, other.hardwareAddress) {}

Device::~Device() {
	Close();
}

void Device::Open() {
	std::lock_guard captureLock(captureMutex);
	if (capture)
		return;
	std::string error;
	pcap_t* reader = Activate(name, true, error);
	pcap_t* writer = reader ? Activate(name, false, error) : nullptr;
	if (!writer) {
		if (reader)
			pcap_close(reader);
		throw std::runtime_error("Could not open " + name + " " + error);
	}
	pcap_setnonblock(reader, 1, nullptr);
	// The injecting handle captures nothing: a filter that accepts no packet.
	sock_filter rejectAll = BPF_STMT(BPF_RET | BPF_K, 0);
	bpf_program program{1, reinterpret_cast<bpf_insn*>(&rejectAll)};
	pcap_setfilter(writer, &program);
	std::lock_guard injectLock(injectMutex);
	capture = reader;
	inject = writer;
}

void Device::Close() {
	std::lock_guard captureLock(captureMutex);
	std::lock_guard injectLock(injectMutex);
	if (capture) {
		pcap_breakloop(capture);
		pcap_close(capture);
		capture = nullptr;
	}
	if (inject) {
		pcap_close(inject);
		inject = nullptr;
	}
}

bool Device::IsOpen() const {
	std::lock_guard lock(captureMutex);
	return capture != nullptr;
}

int Device::SelectableFd() const {
	std::lock_guard lock(captureMutex);
	return capture ? pcap_get_selectable_fd(capture) : -1;
}

namespace {

struct DispatchContext {
	Device* device;
	Device::Events* out;
	const std::shared_ptr<SourceIdentifier>* sourceId;
	const std::shared_ptr<NetworkIdentifier>* network;
};

} // namespace

bool Device::Key::operator==(const Key& other) const noexcept {
	return size == other.size && (size == 0 || std::memcmp(data, other.data, size) == 0);
}

std::size_t Device::KeyHash::operator()(const Key& key) const noexcept {
	if (key.size < 8)
		return key.size;
	uint64_t tail;
	std::memcpy(&tail, key.data + key.size - 8, 8);
	return static_cast<std::size_t>((tail << 12) | (key.size & 0xFFF));
}

void Device::Confirm(Order::iterator entry, int status, Events& out) {
	auto range = pending.equal_range(Key{entry->bytes.data(), entry->bytes.size()});
	for (auto it = range.first; it != range.second; ++it)
		if (it->second == entry) {
			pending.erase(it);
			break;
		}
	out.push_back(EthernetConfirmation::New(entry->frame, static_cast<EthernetDriver::TxStatus>(status)));
	pendingOrder.erase(entry);
}

void Device::OnPacket(unsigned char* user, const pcap_pkthdr* header, const unsigned char* bytes) {
	auto& context = *reinterpret_cast<DispatchContext*>(user);
	Device& device = *context.device;
	const std::size_t length = std::min<std::size_t>(header->caplen, SnapshotLength);
	{
		std::lock_guard lock(device.pendingMutex);
		if (!device.pending.empty()) {
			auto range = device.pending.equal_range(Key{bytes, length});
			if (range.first != range.second) {
				// The oldest of the pending frames with these bytes.
				auto oldest = range.first;
				for (auto it = range.first; it != range.second; ++it)
					if (it->second->sentAt < oldest->second->sentAt)
						oldest = it;
				device.Confirm(oldest->second, 0, *context.out);
				return;
			}
		}
	}
	auto copy = std::make_shared<std::vector<uint8_t>>(bytes, bytes + length);
	const auto* start = copy->data();
	const int64_t nanos = static_cast<int64_t>(header->ts.tv_sec) * 1000000000 + static_cast<int64_t>(header->ts.tv_usec) * 1000 -
	                      int64_t{1167609600} * 1000000000;
	context.out->push_back(std::make_shared<PCAPFrame>(Core::BytesView(std::move(copy), start, length),
	                                                   Runtime::Timestamp(std::chrono::nanoseconds(nanos)), *context.sourceId,
	                                                   *context.network, uint16_t{0}));
}

bool Device::Dispatch(Events& out, const std::shared_ptr<SourceIdentifier>& sourceId,
                      const std::shared_ptr<NetworkIdentifier>& network) {
	std::lock_guard lock(captureMutex);
	if (!capture)
		return false;
	DispatchContext context{this, &out, &sourceId, &network};
	const int result = pcap_dispatch(capture, -1, &Device::OnPacket, reinterpret_cast<unsigned char*>(&context));
	return result >= 0 || result == PCAP_ERROR_BREAK;
}

bool Device::Enqueue(const std::shared_ptr<EthernetFrame>& frame) {
	std::lock_guard lock(queueMutex);
	auto& queue = queues[activeQueue];
	if (queue.size() >= QueueCapacity)
		return false;
	queue.push_back(frame);
	return true;
}

bool Device::Send(const std::shared_ptr<EthernetFrame>& frame, Events& out) {
	auto bytes = frame->Data();
	if (bytes.size() == 0)
		return false;
	std::lock_guard injectLock(injectMutex);
	if (!inject)
		return false;
	// Registered before it goes out, so that its echo always finds it; the capture only takes
	// the pending lock, never waits for an injection.
	Order::iterator entry;
	const Pending* mine;
	{
		std::lock_guard lock(pendingMutex);
		pendingOrder.push_back(Pending{frame, bytes, SteadyNanos()});
		entry = std::prev(pendingOrder.end());
		mine = &*entry;
		pending.emplace(Key{entry->bytes.data(), entry->bytes.size()}, entry);
		if (pendingOrder.size() > MaxPending) {
			if (!overflowLogged) {
				overflowLogged = true;
				Core::Log("PCAPDriver").w() << "More than " << MaxPending << " frames await their echo on " << name
				                            << ": the oldest are confirmed as dropped";
			}
			Confirm(pendingOrder.begin(), 1, out);
		} else if (overflowLogged && pendingOrder.size() < MaxPending / 2) {
			overflowLogged = false;
		}
	}
	if (pcap_sendpacket(inject, bytes.data(), static_cast<int>(bytes.size())) == 0)
		return true;
	std::lock_guard lock(pendingMutex);
	// Not sent: withdrawn, unless a peer's identical frame confirmed it meanwhile. It is among
	// the newest entries (this thread holds the injection lock), so the search starts there.
	for (auto it = pendingOrder.rbegin(); it != pendingOrder.rend(); ++it)
		if (&*it == mine) {
			auto range = pending.equal_range(Key{entry->bytes.data(), entry->bytes.size()});
			for (auto p = range.first; p != range.second; ++p)
				if (p->second == entry) {
					pending.erase(p);
					break;
				}
			pendingOrder.erase(entry);
			break;
		}
	return false;
}

bool Device::SendQueue(Events& out) {
	std::vector<std::shared_ptr<EthernetFrame>>* detached;
	{
		std::lock_guard lock(queueMutex);
		detached = &queues[activeQueue];
		activeQueue ^= 1;
	}
	// Producers only touch the active queue and only this (the write) thread swaps.
	bool sent = true;
	for (const auto& frame : *detached)
		if (!Send(frame, out)) {
			sent = false;
			break;
		}
	detached->clear();
	return sent;
}

void Device::PurgeUnconfirmed(Events& out) {
	const int64_t now = SteadyNanos();
	std::lock_guard lock(pendingMutex);
	while (!pendingOrder.empty() && now - pendingOrder.front().sentAt > ConfirmTimeoutNs)
		Confirm(pendingOrder.begin(), 1, out);
}

std::size_t Device::PendingCount() const {
	std::lock_guard lock(pendingMutex);
	return pendingOrder.size();
}

std::vector<std::shared_ptr<Device>> Enumerate() {
	char errorText[PCAP_ERRBUF_SIZE] = {};
	pcap_if_t* all = nullptr;
	if (pcap_findalldevs(&all, errorText) != 0)
		throw std::runtime_error("Could not enumerate pcap devices");
	std::vector<std::shared_ptr<Device>> devices;
	try {
		for (pcap_if_t* entry = all; entry; entry = entry->next) {
			std::string name = entry->name ? entry->name : "";
			std::string description = entry->description ? entry->description : name;
			std::string ipv4, ipv6, hardware;
			for (pcap_addr_t* a = entry->addresses; a; a = a->next) {
				if (!a->addr)
					continue;
				switch (a->addr->sa_family) {
				case AF_INET:
					ipv4 = Core::Util::Net::IPv4IntToString(reinterpret_cast<const sockaddr_in*>(a->addr)->sin_addr.s_addr);
					break;
				case AF_INET6:
					ipv6 = Core::IPv6Address(reinterpret_cast<const sockaddr_in6*>(a->addr)->sin6_addr.s6_addr, 16).ToString();
					break;
				case AF_PACKET: {
					auto* link = reinterpret_cast<const sockaddr_ll*>(a->addr);
					if (link->sll_halen == 6) {
						Core::Util::Net::MACAddress mac{};
						std::memcpy(mac.data(), link->sll_addr, 6);
						hardware = Core::Util::Net::MACAddressToString(mac);
					}
					break;
				}
				default:
					break;
				}
			}
			if (hardware.empty())
				continue;
			std::string address = !ipv4.empty() && ipv4 != "0.0.0.0" ? ipv4 : ipv6;
			devices.push_back(std::make_shared<Device>(std::move(name), std::move(description), std::move(address), std::move(hardware)));
		}
	} catch (...) {
		pcap_freealldevs(all);
		throw;
	}
	pcap_freealldevs(all);
	return devices;
}

} // namespace PCAPInterface

PCAPDriver::PCAPDriver(const std::weak_ptr<PCAPSource>& sourceRef) : source(sourceRef) {
	auto owner = source.lock();
	if (!owner)
		throw std::runtime_error("PCAPDriver initialized with a bad WeakPtr");
	sourceIdentifier = owner->Identifier();
	identifier = std::make_shared<PCAPDriverIdentifier>(sourceIdentifier);
	network = std::make_shared<PCAPNetworkIdentifier>(sourceIdentifier);
	device = owner->Device();
	stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (stopFd < 0)
		throw std::runtime_error("PCAPDriver could not create its wake-up descriptor");
}

PCAPDriver::~PCAPDriver() {
	Stop();
	if (stopFd >= 0)
		::close(stopFd);
}

Driver::IngressResult PCAPDriver::SubmitEvent(const std::shared_ptr<NetworkEvent>& event) {
	auto frame = InterfaceCast<EthernetFrame>(event);
	if (!frame)
		return IngressResult::Nop;
	if (device->Enqueue(frame)) {
		wake.Set();
		return IngressResult::Requested;
	}
	PCAPInterface::Device::Events confirmations;
	const bool sent = device->Send(frame, confirmations);
	RaiseAll(confirmations);
	return sent ? IngressResult::Successful : IngressResult::Failed;
}

void PCAPDriver::RaiseAll(PCAPInterface::Device::Events& events) {
	for (const auto& event : events)
		OnEvent()(event);
	events.clear();
}

void PCAPDriver::Start() {
	auto self = std::dynamic_pointer_cast<PCAPDriver>(shared_from_this());
	std::thread oldRead, oldWrite;
	{
		std::lock_guard lock(threadMutex);
		if (running.exchange(true))
			return;
		// Threads that ended by themselves (after a read error) are joined before new ones start.
		oldRead = std::move(readThread);
		oldWrite = std::move(writeThread);
	}
	for (auto* old : {&oldRead, &oldWrite})
		if (old->joinable()) {
			Core::BlockingSection blocking;
			old->join();
		}
	uint64_t drained;
	while (::read(stopFd, &drained, sizeof drained) > 0) {
	}
	std::lock_guard lock(threadMutex);
	readThread = std::thread([self] { self->ReadLoop(); });
	writeThread = std::thread([self] { self->WriteLoop(); });
}

void PCAPDriver::Stop() {
	std::thread read, write;
	{
		std::lock_guard lock(threadMutex);
		running.store(false);
		read = std::move(readThread);
		write = std::move(writeThread);
	}
	wake.Set();
	const uint64_t one = 1;
	if (::write(stopFd, &one, sizeof one) < 0) {
		// The counter is saturated: a wake-up is pending anyway.
	}
	for (auto* thread : {&read, &write}) {
		if (!thread->joinable())
			continue;
		if (thread->get_id() == std::this_thread::get_id()) {
			thread->detach(); // stopping itself: it ends after this call returns
			continue;
		}
		Core::BlockingSection blocking;
		thread->join();
	}
}

void PCAPDriver::ReadLoop() {
	Core::Util::Thread::SetCurrentThreadName(identifier->Description() + " read thread");
	const int captureFd = device->SelectableFd();
	PCAPInterface::Device::Events events;
	while (running.load()) {
		pollfd fds[2] = {{captureFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
		::poll(fds, 2, 100); // a negative descriptor is ignored
		if (!running.load())
			break;
		auto owner = source.lock();
		if (!owner)
			break; // nobody holds the source any more: the capture ends
		const bool read = device->Dispatch(events, sourceIdentifier, network);
		device->PurgeUnconfirmed(events);
		RaiseAll(events);
		if (!read) {
			Core::Log("PCAPDriver").e() << "Error reading PCAP packet";
			break;
		}
		owner.reset(); // may be the last owner: its destructor stops this driver
	}
	running.store(false);
	wake.Set();
}

void PCAPDriver::WriteLoop() {
	Core::Util::Thread::SetCurrentThreadName(identifier->Description() + " write thread");
	PCAPInterface::Device::Events events;
	while (running.load()) {
		wake.Wait();
		if (!running.load())
			break;
		const bool sent = device->SendQueue(events);
		RaiseAll(events);
		if (!sent)
			Core::Log("PCAPDriver").e() << "Error sending PCAP queue";
	}
	running.store(false);
}

} // namespace Frames
