// Socket layer: descriptor table, protocol table, socket records and buffers, socket-level
// options, ephemeral ports, datagram demultiplexing and the readiness poll.
//
// Every public call takes the stack lock for its whole run and works inside a stack section,
// so the socket event handler (a deferred service) runs after the call's changes, never in the
// middle of them. Every failure on a socket goes through SocketSetError: a pending asynchronous
// error (ICMP, reset) replaces the call's own code once, and the result becomes the socket's
// error and the last error. -28 (bad handle) and -25 (not initialised) touch only the last error.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

FNETStack::Socket* const Reserved = reinterpret_cast<FNETStack::Socket*>(~uintptr_t{0});

// Lock + section for one public call; resolves the handle to its socket.
struct Call {
	FNETStack* context;
	FNETStack::Socket* socket = nullptr;
	Call(FNETStack* c, FNETStack::SocketHandle handle) : context(c) {
		FNETStack::Lock(context);
		FNETStack::SectionEnter(context);
		if (context->initialised && handle != nullptr && handle >= context->sockets &&
		    handle < context->sockets + FNETStack::SocketSlots && *handle != nullptr && *handle != Reserved)
			socket = *handle;
	}
	~Call() {
		FNETStack::SectionLeave(context);
		FNETStack::Unlock(context);
	}
	int BadHandle() {
		FNETStack::SetLastError(context, FNETStack::BadHandle);
		return -1;
	}
	int Fail(int32_t code) { return FNETStack::SocketSetError(context, socket, code); }
};

uint64_t AddressLength(uint32_t family) {
	if (family & FNETStack::FamilyIPv6)
		return 24;
	if (family & FNETStack::FamilyIPv4)
		return 12;
	return 0;
}

// Validates a destination as connect and send-to do: 0 or the error code.
int32_t CheckDestination(const FNETStack::SocketAddress* address, uint64_t length) {
	if (address == nullptr || length == 0)
		return FNETStack::InvalidArgument;
	if (address->family == FNETStack::FamilyIPv6) {
		if (length < 24)
			return FNETStack::InvalidArgument;
	} else if (address->family == FNETStack::FamilyIPv4) {
		if (length < 12)
			return FNETStack::InvalidArgument;
	} else {
		return FNETStack::FamilyNotSupported;
	}
	if (FNETStack::AddressIsUnspecified(address))
		return FNETStack::DestinationUnspecified;
	return 0;
}

void SocketService(FNETStack* context, void*) {
	if (context->socketEventHandler != nullptr)
		context->socketEventHandler(context);
}

} // namespace

// ---------------------------------------------------------------- address predicates

bool FNETStack::AddressIsMulticast(const SocketAddress* address) {
	if (address->family == FamilyIPv4)
		return Ip4IsMulticast(LoadAddress(address->address));
	if (address->family == FamilyIPv6)
		return address->address[0] == 0xFF;
	return false;
}

bool FNETStack::AddressIsUnspecified(const SocketAddress* address) {
	const unsigned n = address->family == FamilyIPv6 ? 16 : 4;
	for (unsigned i = 0; i < n; ++i)
		if (address->address[i] != 0)
			return false;
	return true;
}

bool FNETStack::AddressEqual(const SocketAddress* a, const SocketAddress* b) {
	if (a->family != b->family)
		return false;
	return std::memcmp(a->address, b->address, a->family == FamilyIPv6 ? 16 : 4) == 0;
}

FNETStack::Interface* FNETStack::InterfaceForAddress(FNETStack* context, const SocketAddress* address) {
	if (Interface* byScope = InterfaceByScopeId(context, address->scopeId))
		return byScope;
	if (address->family == FamilyIPv4)
		return Ip4Route(context, LoadAddress(address->address));
	if (address->family == FamilyIPv6)
		return Ip6InterfaceFor(context, nullptr, address->address);
	return nullptr;
}

// ---------------------------------------------------------------- protocols

FNETStack::ProtocolDescriptor* FNETStack::ProtocolFind(FNETStack* context, uint32_t family, uint32_t type, uint32_t protocol) {
	for (ProtocolDescriptor* d : context->protocols) {
		if (d == nullptr || (d->family & family) == 0)
			continue;
		bool match;
		if (protocol == 0)
			match = d->type == type || (type == 0 && d->protocol == 0);
		else if (type != 0)
			match = d->type == type && (d->protocol == protocol || d->protocol == 0);
		else if (d->type == 0)
			match = d->protocol == protocol || d->protocol == 0;
		else
			match = d->protocol == protocol;
		if (match)
			return d;
	}
	return nullptr;
}

int FNETStack::ProtocolsInit(FNETStack* context) {
	if (Ip4Init(context) != 0 || Ip6Init(context) != 0)
		return -1;
	IcmpDescriptor(&context->icmp);
	Icmp6Descriptor(&context->icmp6);
	TcpDescriptor(&context->tcp);
	UdpDescriptor(&context->udp);
	IgmpDescriptor(&context->igmp);
	RawDescriptor(&context->raw);
	ProtocolDescriptor* order[ProtocolCount] = {&context->icmp, &context->icmp6, &context->tcp, &context->udp, &context->igmp, &context->raw};
	for (int i = 0; i < ProtocolCount; ++i) {
		context->protocols[i] = order[i];
		if (order[i]->init != nullptr && order[i]->init(context) != 0)
			return -1;
	}
	return 0;
}

void FNETStack::ProtocolsRelease(FNETStack* context) {
	for (ProtocolDescriptor*& d : context->protocols) {
		if (d == nullptr)
			continue;
		if (d->release != nullptr)
			d->release(context);
		// Sockets left in the list (of protocols without a release) are freed here.
		while (d->sockets != nullptr)
			SocketFree(context, &d->sockets, d->sockets);
	}
	Ip4Release(context);
	Ip6Release(context);
	ServiceUnregister(context, context->socketService);
	context->socketService = 0;
	for (auto& slot : context->sockets)
		slot = nullptr;
	for (ProtocolDescriptor*& d : context->protocols)
		d = nullptr;
}

void FNETStack::ProtocolsDrain(FNETStack* context) {
	for (ProtocolDescriptor* d : context->protocols)
		if (d != nullptr && d->drain != nullptr)
			d->drain(context);
	Ip4Drain(context);
	Ip6Drain(context);
	InterfacesDrain(context);
}

int FNETStack::SocketLayerInit(FNETStack* context) {
	context->lastEphemeralPort = 49152;
	for (auto& slot : context->sockets)
		slot = nullptr;
	context->socketService = ServiceRegister(context, SocketService, nullptr);
	return context->socketService != 0 ? 0 : -1;
}

void FNETStack::SignalSocketActivity(FNETStack* context) { ServiceTrigger(context, context->socketService); }

void FNETStack::SetSocketEventHandler(FNETStack* context, void (*handler)(FNETStack* context)) {
	Lock(context);
	context->socketEventHandler = handler;
	Unlock(context);
}

// ---------------------------------------------------------------- records and buffers

int FNETStack::SocketSetError(FNETStack* context, Socket* socket, int32_t code) {
	if (socket != nullptr) {
		if (socket->pendingError != 0) {
			code = socket->pendingError;
			socket->pendingError = 0;
		}
		socket->error = code;
	}
	context->lastError = code;
	return -1;
}

void FNETStack::SocketListInsert(Socket** list, Socket* socket) {
	socket->prev = nullptr;
	socket->next = *list;
	if (*list != nullptr)
		(*list)->prev = socket;
	*list = socket;
}

void FNETStack::SocketListRemove(Socket** list, Socket* socket) {
	if (socket->prev != nullptr)
		socket->prev->next = socket->next;
	else if (*list == socket)
		*list = socket->next;
	if (socket->next != nullptr)
		socket->next->prev = socket->prev;
	socket->next = socket->prev = nullptr;
}

void FNETStack::SocketFree(FNETStack* context, Socket** list, Socket* socket) {
	SocketListRemove(list, socket);
	if (socket->ip4Membership != nullptr)
		Ip4MulticastLeave(context, socket->ip4Membership);
	Ip6MulticastLeaveEntry(context, static_cast<Ip6MulticastEntry*>(socket->ip6Membership));
	socket->ip6Membership = nullptr;
	SocketBufferFree(context, &socket->receive);
	SocketBufferFree(context, &socket->send);
	if (socket->slot != nullptr && *socket->slot == socket)
		*socket->slot = nullptr;
	HeapFree(context, socket);
}

void FNETStack::SocketBufferFree(FNETStack* context, SocketBuffer* buffer) {
	while (buffer->chain != nullptr)
		NetBufferQueueRemove(context, &buffer->chain, buffer->chain);
	buffer->count = 0;
}

int FNETStack::SocketBufferAppend(FNETStack*, SocketBuffer* buffer, NetBuffer* chain) {
	if (buffer->count + chain->total > buffer->limit)
		return -1;
	buffer->count += chain->total;
	if (buffer->chain == nullptr)
		buffer->chain = chain;
	else
		NetBufferConcat(buffer->chain, chain);
	return 0;
}

int FNETStack::SocketBufferAppendDatagram(FNETStack* context, Socket*, SocketBuffer* buffer, NetBuffer* payload, const SocketAddress* source, const SocketAddress* destination) {
	const uint64_t length = payload != nullptr ? payload->total : 0;
	if (buffer->count + length > buffer->limit)
		return -1;
	NetBuffer* record = NetBufferAlloc(context, 2 * sizeof(SocketAddress), true);
	if (record == nullptr)
		return -1;
	std::memcpy(record->data, source, sizeof(SocketAddress));
	std::memcpy(record->data + sizeof(SocketAddress), destination, sizeof(SocketAddress));
	record = NetBufferConcat(record, payload);
	buffer->count += length;
	NetBufferQueueAppend(&buffer->chain, record);
	SignalSocketActivity(context);
	return 0;
}

int64_t FNETStack::SocketBufferReadStream(FNETStack* context, SocketBuffer* buffer, uint8_t* out, uint64_t length, bool peek) {
	const uint64_t n = std::min(buffer->count, length);
	if (n == 0)
		return 0;
	NetBufferCopyOut(buffer->chain, 0, static_cast<int64_t>(n), out);
	if (!peek) {
		NetBufferTrim(context, &buffer->chain, static_cast<int64_t>(n));
		buffer->count -= n;
	}
	return static_cast<int64_t>(n);
}

int64_t FNETStack::SocketBufferReadDatagram(FNETStack* context, SocketBuffer* buffer, uint8_t* out, uint64_t length, bool peek, SocketAddress* source, SocketAddress* destination) {
	NetBuffer* record = buffer->chain;
	if (record == nullptr)
		return 0;
	constexpr uint64_t header = 2 * sizeof(SocketAddress);
	const uint64_t payload = record->total - header;
	const uint64_t n = std::min(payload, length);
	if (n != 0)
		NetBufferCopyOut(record, header, static_cast<int64_t>(n), out);
	if (source != nullptr)
		NetBufferCopyOut(record, 0, sizeof(SocketAddress), source);
	if (destination != nullptr)
		NetBufferCopyOut(record, sizeof(SocketAddress), sizeof(SocketAddress), destination);
	if (!peek) {
		buffer->count -= std::min(buffer->count, payload);
		NetBufferQueueRemove(context, &buffer->chain, record);
	}
	return payload > length ? -1 : static_cast<int64_t>(n);
}

uint16_t FNETStack::AllocateEphemeralPort(FNETStack* context, ProtocolDescriptor* descriptor, const SocketAddress* local) {
	uint32_t port = context->lastEphemeralPort;
	port = (port < 49151 || port > 65533) ? 49152 : port + 1;
	// One round over the range at most: with every port held the search fails (0).
	for (uint32_t tries = 0; tries < 65535 - 49152; ++tries) {
		const uint16_t network = static_cast<uint16_t>(HostToNet16(port));
		bool used = false;
		for (Socket* s = descriptor->sockets; s != nullptr && !used; s = s->next)
			used = s->local.port == network && (local == nullptr || AddressIsUnspecified(local) || AddressEqual(local, &s->local));
		if (!used) {
			context->lastEphemeralPort = static_cast<uint16_t>(port);
			return network;
		}
		port = port >= 65534 ? 49152 : port + 1;
	}
	return 0;
}

FNETStack::Socket* FNETStack::SocketLookup(FNETStack*, ProtocolDescriptor* descriptor, uint32_t protocol, const SocketAddress* destination, const SocketAddress* source) {
	Socket* best = nullptr;
	int bestWild = 3;
	const bool destinationSpecified = !AddressIsUnspecified(destination);
	const bool sourceSpecified = source != nullptr && !AddressIsUnspecified(source);
	for (Socket* s = descriptor->sockets; s != nullptr; s = s->next) {
		if (s->protocol != protocol || s->local.port != destination->port ||
		    (s->local.scopeId != 0 && s->local.scopeId != destination->scopeId))
			continue;
		int wild = 0;
		if (!AddressIsUnspecified(&s->local)) {
			if (destinationSpecified) {
				if (!AddressEqual(&s->local, destination))
					continue;
			} else {
				++wild;
			}
		} else if (destinationSpecified) {
			++wild;
		}
		const bool foreignSpecified = !AddressIsUnspecified(&s->foreign);
		if (source != nullptr) {
			if (foreignSpecified) {
				if (sourceSpecified) {
					if (!AddressEqual(&s->foreign, source) || s->foreign.port != source->port)
						continue;
				} else {
					++wild;
				}
			} else if (sourceSpecified) {
				++wild;
			}
		} else if (foreignSpecified) {
			++wild;
		}
		if (wild == 0)
			return s;
		if (wild < bestWild) {
			best = s;
			bestWild = wild;
		}
	}
	return best;
}

// ---------------------------------------------------------------- public calls

FNETStack::SocketHandle FNETStack::SocketOpen(FNETStack* context, uint32_t family, uint32_t type, uint32_t protocol) {
	Lock(context);
	SectionEnter(context);
	SocketHandle result = nullptr;
	if (!context->initialised) {
		context->lastError = NotInitialised;
	} else {
		SocketHandle slot = nullptr;
		for (auto& candidate : context->sockets)
			if (candidate == nullptr) {
				slot = &candidate;
				break;
			}
		ProtocolDescriptor* descriptor = slot != nullptr ? ProtocolFind(context, family, type, protocol) : nullptr;
		if (slot == nullptr) {
			context->lastError = NoFreeSocket;
		} else if (descriptor == nullptr || descriptor->operations == nullptr) {
			context->lastError = NoProtocol;
		} else if (auto* socket = static_cast<Socket*>(HeapAllocZeroed(context, sizeof(Socket))); socket == nullptr) {
			context->lastError = NoMemory;
		} else {
			*slot = socket;
			socket->slot = slot;
			socket->descriptor = descriptor;
			socket->local.family = socket->foreign.family = static_cast<uint16_t>(family);
			socket->protocol = protocol != 0 ? protocol : descriptor->protocol;
			SocketListInsert(&descriptor->sockets, socket);
			if (descriptor->operations->attach != nullptr && descriptor->operations->attach(context, socket) != 0) {
				SocketListRemove(&descriptor->sockets, socket);
				HeapFree(context, socket);
				*slot = nullptr;
			} else {
				result = slot;
			}
		}
	}
	SectionLeave(context);
	Unlock(context);
	return result;
}

int FNETStack::SocketBind(FNETStack* context, SocketHandle handle, const SocketAddress* address, uint64_t length) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (address == nullptr || length == 0)
		return call.Fail(InvalidArgument);
	const uint64_t needed = AddressLength(address->family);
	if (needed == 0)
		return call.Fail(FamilyNotSupported);
	if (length < needed)
		return call.Fail(InvalidArgument);
	if (s->local.port != 0 || !AddressIsUnspecified(&s->local))
		return call.Fail(InvalidArgument);
	SocketAddress local = s->local;
	if (!AddressIsUnspecified(address)) {
		if (address->family == FamilyIPv4) {
			const uint32_t a = LoadAddress(address->address);
			if (!Ip4IsMulticast(a) && !Ip4IsBroadcast(context, a, nullptr) && InterfaceByAddress(context, address) == nullptr)
				return call.Fail(AddressNotAvailable);
		} else if (address->address[0] != 0xFF && InterfaceByAddress(context, address) == nullptr) {
			return call.Fail(AddressNotAvailable);
		}
		if (address->family == s->local.family)
			std::memcpy(local.address, address->address, 16);
	}
	local.scopeId = address->scopeId;
	local.port = address->port;
	if (local.port == 0 && s->descriptor->type != 3) {
		local.port = AllocateEphemeralPort(context, s->descriptor, &local);
		if (local.port == 0)
			return call.Fail(AddressNotAvailable);
	}
	s->local = local;
	SocketBufferFree(context, &s->receive);
	SocketBufferFree(context, &s->send);
	return 0;
}

int FNETStack::SocketConnect(FNETStack* context, SocketHandle handle, const SocketAddress* address, uint64_t length) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	const SocketOperations* ops = s->descriptor->operations;
	if (s->state == 4)
		return call.Fail(NotSupported);
	if (ops->connectionOriented && s->state == 3)
		return call.Fail(AlreadyConnected);
	if (ops->connectionOriented && s->state == 2)
		return call.Fail(InProgress);
	if (const int32_t bad = CheckDestination(address, length))
		return call.Fail(bad);
	if (address->port == 0 && s->descriptor->type != 3)
		return call.Fail(AddressNotAvailable);
	SocketAddress local = s->local;
	local.family = static_cast<uint16_t>(s->local.family & address->family);
	if (AddressIsUnspecified(&local)) {
		if (address->family == FamilyIPv4) {
			Interface* interface = InterfaceForAddress(context, address);
			if (interface == nullptr)
				return call.Fail(NetworkUnreachable);
			StoreAddress(local.address, interface->ip4Address);
		} else {
			const InterfaceIPv6Address* source = Ip6SelectSource(context, InterfaceByScopeId(context, address->scopeId), address->address, nullptr);
			if (source == nullptr)
				return call.Fail(NetworkUnreachable);
			std::memcpy(local.address, source->address, 16);
		}
	}
	if (local.port == 0 && s->descriptor->type != 3) {
		local.port = AllocateEphemeralPort(context, s->descriptor, &local);
		if (local.port == 0)
			return call.Fail(AddressNotAvailable);
	}
	for (Socket* other = s->descriptor->sockets; other != nullptr; other = other->next) {
		if (other == s || other->protocol != s->protocol || other->local.port != local.port)
			continue;
		if (!AddressIsUnspecified(&local) && !AddressEqual(&other->local, &local))
			continue;
		if (AddressEqual(&other->foreign, address) && other->foreign.port == address->port)
			return call.Fail(AddressInUse);
	}
	s->local = local;
	if (ops->connect == nullptr)
		return call.Fail(NotSupported);
	const int result = ops->connect(context, s, address);
	return result != 0 ? call.Fail(context->lastError) : 0;
}

int FNETStack::SocketListen(FNETStack* context, SocketHandle handle, uint64_t backlog) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (s->state == 2 || s->state == 3)
		return call.Fail(AlreadyConnected);
	if (s->local.port == 0)
		return call.Fail(NotBound);
	if (s->descriptor->operations->listen == nullptr)
		return call.Fail(NotSupported);
	return s->descriptor->operations->listen(context, s, backlog);
}

FNETStack::SocketHandle FNETStack::SocketAccept(FNETStack* context, SocketHandle handle, SocketAddress* address, uint64_t* length) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr) {
		call.BadHandle();
		return nullptr;
	}
	const SocketOperations* ops = s->descriptor->operations;
	if (ops->accept == nullptr) {
		call.Fail(NotSupported);
		return nullptr;
	}
	if (s->state != 4) {
		call.Fail(InvalidArgument);
		return nullptr;
	}
	const uint64_t needed = AddressLength(s->local.family);
	if (address != nullptr) {
		if (length == nullptr || *length == 0) {
			call.Fail(InvalidArgument);
			return nullptr;
		}
		if (needed == 0) {
			call.Fail(FamilyNotSupported);
			return nullptr;
		}
		if (*length < needed) {
			call.Fail(InvalidArgument);
			return nullptr;
		}
	}
	SocketHandle slot = nullptr;
	for (auto& candidate : context->sockets)
		if (candidate == nullptr) {
			slot = &candidate;
			break;
		}
	if (slot == nullptr) {
		call.Fail(NoFreeSocket);
		return nullptr;
	}
	Socket* child = ops->accept(context, s);
	if (child == nullptr) {
		call.Fail(NoConnection);
		return nullptr;
	}
	SocketListInsert(&s->descriptor->sockets, child);
	*slot = child;
	child->slot = slot;
	if (address != nullptr)
		std::memcpy(address, &child->foreign, child->foreign.family == FamilyIPv6 ? 24 : 12);
	return slot;
}

FNETStack::Socket* FNETStack::SocketClone(FNETStack* context, Socket* listener) {
	auto* child = static_cast<Socket*>(HeapAlloc(context, sizeof(Socket)));
	if (child == nullptr)
		return nullptr;
	*child = *listener;
	child->next = child->prev = nullptr;
	child->slot = nullptr;
	child->state = 0;
	child->controlBlock = nullptr;
	child->partial = child->completed = nullptr;
	child->partialCount = child->completedCount = 0;
	child->parent = nullptr;
	child->receive.count = child->send.count = 0;
	child->receive.chain = child->send.chain = nullptr;
	child->receive.shut = child->send.shut = 0;
	child->error = child->pendingError = 0;
	child->ip4Membership = nullptr;
	child->ip6Membership = nullptr;
	return child;
}

int FNETStack::SocketSendTo(FNETStack* context, SocketHandle handle, const void* data, uint64_t length, uint32_t flags, const SocketAddress* destination, uint64_t destinationLength) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (destination != nullptr) {
		if (const int32_t bad = CheckDestination(destination, destinationLength))
			return call.Fail(bad);
	} else if (AddressIsUnspecified(&s->foreign)) {
		return call.Fail(NotConnected);
	}
	if (data == nullptr)
		return call.Fail(InvalidArgument);
	if (s->send.shut)
		return call.Fail(ShutDown);
	if (s->descriptor->operations->send == nullptr)
		return call.Fail(NotSupported);
	return s->descriptor->operations->send(context, s, static_cast<const uint8_t*>(data), length, flags, destination);
}

int FNETStack::SocketSend(FNETStack* context, SocketHandle handle, const void* data, uint64_t length, uint32_t flags) {
	return SocketSendTo(context, handle, data, length, flags, nullptr, 0);
}

int FNETStack::SocketReceiveFrom(FNETStack* context, SocketHandle handle, void* buffer, uint64_t length, uint32_t flags, SocketAddress* source, uint64_t* sourceLength, SocketAddress* destination, uint64_t* destinationLength) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (buffer == nullptr)
		return call.Fail(InvalidArgument);
	if (s->local.port == 0 && s->descriptor->type != 3)
		return call.Fail(NotBound);
	const uint64_t needed = AddressLength(s->local.family);
	for (const uint64_t* l : {sourceLength, destinationLength}) {
		if (l == nullptr)
			continue;
		if (needed == 0)
			return call.Fail(FamilyNotSupported);
		if (*l == 0 || *l < needed)
			return call.Fail(InvalidArgument);
	}
	if (s->receive.shut)
		return call.Fail(ShutDown);
	if (s->descriptor->operations->receive == nullptr)
		return call.Fail(NotSupported);
	return s->descriptor->operations->receive(context, s, static_cast<uint8_t*>(buffer), length, flags,
	                                          sourceLength != nullptr ? source : nullptr,
	                                          destinationLength != nullptr ? destination : nullptr);
}

int FNETStack::SocketReceive(FNETStack* context, SocketHandle handle, void* buffer, uint64_t length, uint32_t flags) {
	return SocketReceiveFrom(context, handle, buffer, length, flags, nullptr, nullptr, nullptr, nullptr);
}

int FNETStack::SocketShutdown(FNETStack* context, SocketHandle handle, uint32_t how) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (s->descriptor->operations->shutdown == nullptr)
		return 0;
	return s->descriptor->operations->shutdown(context, s, how);
}

int FNETStack::SocketClose(FNETStack* context, SocketHandle handle) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (s->ip4Membership != nullptr) {
		Ip4MulticastLeave(context, s->ip4Membership);
		s->ip4Membership = nullptr;
	}
	Ip6MulticastLeaveEntry(context, static_cast<Ip6MulticastEntry*>(s->ip6Membership));
	s->ip6Membership = nullptr;
	const int result = s->descriptor->operations->detach != nullptr ? s->descriptor->operations->detach(context, s) : 0;
	if (result != 0)
		return result;
	*handle = nullptr;
	return 0;
}

static int CopyName(Call& call, const FNETStack::SocketAddress& name, FNETStack::SocketAddress* address, uint64_t* length, uint32_t family) {
	const uint64_t needed = AddressLength(family);
	if (address == nullptr || length == nullptr)
		return call.Fail(FNETStack::InvalidArgument);
	if (needed == 0)
		return call.Fail(FNETStack::FamilyNotSupported);
	if (*length == 0 || *length < needed)
		return call.Fail(FNETStack::InvalidArgument);
	std::memcpy(address, &name, needed);
	return 0;
}

int FNETStack::SocketGetName(FNETStack* context, SocketHandle handle, SocketAddress* address, uint64_t* length) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (AddressLength(s->local.family) != 0 && length != nullptr && *length >= AddressLength(s->local.family) &&
	    s->local.port == 0 && s->descriptor->type != 3)
		return call.Fail(NotBound);
	return CopyName(call, s->local, address, length, s->local.family);
}

int FNETStack::SocketGetPeerName(FNETStack* context, SocketHandle handle, SocketAddress* address, uint64_t* length) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (AddressLength(s->local.family) != 0 && length != nullptr && *length >= AddressLength(s->local.family) &&
	    AddressIsUnspecified(&s->foreign))
		return call.Fail(NotConnected);
	return CopyName(call, s->foreign, address, length, s->local.family);
}

int FNETStack::SocketSetOption(FNETStack* context, SocketHandle handle, uint32_t level, uint32_t option, const void* value, uint64_t length) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (level != SocketLevel) {
		if (s->descriptor->operations->setOption == nullptr)
			return call.Fail(UnknownOption);
		return s->descriptor->operations->setOption(context, s, level, option, value, length);
	}
	if (option < 1 || option > 6)
		return call.Fail(UnknownOption);
	if (value == nullptr || length < (option == 3 ? 8u : 4u))
		return call.Fail(InvalidArgument);
	uint32_t v;
	std::memcpy(&v, value, 4);
	switch (option) {
	case 1: s->keepAlive = v != 0; break;
	case 2: s->dontRoute = v != 0; break;
	case 3: {
		uint16_t seconds;
		std::memcpy(&seconds, static_cast<const uint8_t*>(value) + 4, 2);
		s->lingerOn = v != 0;
		s->lingerTime = seconds * 1000u;
		break;
	}
	case 4: s->oobInline = v != 0; break;
	case 5: s->send.limit = v; break;
	case 6: s->receive.limit = v; break;
	}
	return 0;
}

int FNETStack::SocketGetOption(FNETStack* context, SocketHandle handle, uint32_t level, uint32_t option, void* value, uint64_t* length) {
	Call call(context, handle);
	Socket* s = call.socket;
	if (s == nullptr)
		return call.BadHandle();
	if (level != SocketLevel) {
		if (s->descriptor->operations->getOption == nullptr)
			return call.Fail(UnknownOption);
		return s->descriptor->operations->getOption(context, s, level, option, value, length);
	}
	if (option > 13)
		return call.Fail(UnknownOption);
	const bool wide = option == 3 || option == 5 || option == 6 || option >= 10;
	if (value == nullptr || length == nullptr || *length < (wide ? 8u : 4u))
		return call.Fail(InvalidArgument);
	uint64_t v64 = 0;
	uint32_t v32 = 0;
	switch (option) {
	case 0: v32 = s->state == 4; break;
	case 1: v32 = s->keepAlive; break;
	case 2: v32 = s->dontRoute; break;
	case 3: {
		const uint32_t pair[2] = {s->lingerOn, s->lingerTime / 1000};
		std::memcpy(value, pair, 8);
		*length = 8;
		return 0;
	}
	case 4: v32 = s->oobInline; break;
	case 5: v64 = s->send.limit; break;
	case 6: v64 = s->receive.limit; break;
	case 7: v32 = s->state; break;
	case 8:
		v32 = static_cast<uint32_t>(s->error);
		s->error = 0;
		break;
	case 9: v32 = s->descriptor->type; break;
	case 10: v64 = s->receive.count; break;
	case 11: v64 = s->send.count; break;
	case 12: v64 = s->backlog; break;
	case 13: v64 = s->completedCount; break;
	}
	if (wide) {
		std::memcpy(value, &v64, 8);
		*length = 8;
	} else {
		std::memcpy(value, &v32, 4);
		*length = 4;
	}
	return 0;
}

int FNETStack::SocketPoll(FNETStack* context, PollEntry* entries, uint64_t count) {
	if (entries == nullptr)
		return 0;
	Lock(context);
	SectionEnter(context);
	int ready = 0;
	for (uint64_t i = 0; i < count; ++i) {
		PollEntry& entry = entries[i];
		if (entry.socket == nullptr || entry.requested == 0 || !context->initialised ||
		    entry.socket < context->sockets || entry.socket >= context->sockets + SocketSlots ||
		    *entry.socket == nullptr || *entry.socket == Reserved)
			continue;
		Socket* s = *entry.socket;
		const bool connectionOriented = s->descriptor->operations->connectionOriented != 0;
		entry.returned = 0;
		if (entry.requested & PollReadable) {
			if (s->state != 4) {
				if (s->receive.count != 0)
					entry.returned |= PollReadable;
				else if (connectionOriented && s->state <= 1)
					SocketSetError(context, s, NotConnected);
			} else if (s->completedCount != 0) {
				entry.returned |= PollReadable;
			}
		}
		if ((entry.requested & PollWritable) && s->send.count != s->send.limit) {
			if (!connectionOriented || s->state == 3)
				entry.returned |= PollWritable;
			else if (s->state <= 1)
				SocketSetError(context, s, NotConnected);
		}
		if ((entry.requested & PollError) && s->error != 0)
			entry.returned |= PollError;
		if (entry.returned != 0)
			++ready;
	}
	SectionLeave(context);
	Unlock(context);
	return ready;
}

int FNETStack::SocketSetIPOption(FNETStack* context, Socket* socket, uint32_t level, uint32_t option, const void* value, uint64_t length) {
	int32_t code = InvalidArgument;
	if (level == IPv4Level && (socket->descriptor->family & FamilyIPv4))
		code = Ip4SetOption(context, socket, option, value, length);
	else if (level == IPv6Level && (socket->descriptor->family & FamilyIPv6))
		code = Ip6SetOption(context, socket, option, value, length);
	return code == 0 ? 0 : SocketSetError(context, socket, code);
}

int FNETStack::SocketGetIPOption(FNETStack* context, Socket* socket, uint32_t level, uint32_t option, void* value, uint64_t* length) {
	int32_t code = InvalidArgument;
	if (level == IPv4Level && (socket->descriptor->family & FamilyIPv4))
		code = Ip4GetOption(context, socket, option, value, length);
	else if (level == IPv6Level && (socket->descriptor->family & FamilyIPv6))
		code = Ip6GetOption(context, socket, option, value, length);
	return code == 0 ? 0 : SocketSetError(context, socket, code);
}

} // namespace TCPIP
