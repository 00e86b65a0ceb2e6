// Network interfaces of a context: the list, scope ids, IPv4 configuration, IPv6 addresses,
// link-state polling, the IPv6 path MTU and the calls that reach the interface type.
//
// Owner calls take the stack lock and run their changes inside a stack section, so deferred
// services triggered by the type (ARP announcements, conflict reports) run afterwards.
// Lifetimes and ages are u32 millisecond differences of the context clock, correct across the
// wrap of the clock.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

struct Locked {
	FNETStack* context;
	explicit Locked(FNETStack* c) : context(c) {
		FNETStack::Lock(context);
		FNETStack::SectionEnter(context);
	}
	~Locked() {
		FNETStack::SectionLeave(context);
		FNETStack::Unlock(context);
	}
};

bool InList(const FNETStack* context, const FNETStack::Interface* interface) {
	for (const FNETStack::Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (i == interface)
			return true;
	return false;
}

void Unlink(FNETStack* context, FNETStack::Interface* interface) {
	if (interface->prev != nullptr)
		interface->prev->next = interface->next;
	else
		context->interfaces = interface->next;
	if (interface->next != nullptr)
		interface->next->prev = interface->prev;
	interface->next = interface->prev = nullptr;
	if (context->defaultInterface == interface)
		context->defaultInterface = context->interfaces;
}

bool IsEthernetLike(const FNETStack::Interface* interface) {
	return interface->type->type == 1 || interface->type->type == 2;
}

} // namespace

int FNETStack::InterfaceAdd(FNETStack* context, Interface* interface, const uint8_t* hardwareAddress, uint64_t length) {
	if (interface == nullptr || interface->type == nullptr)
		return -1;
	Locked locked(context);
	if (InList(context, interface))
		return -1;
	interface->prev = nullptr;
	interface->next = context->interfaces;
	if (context->interfaces != nullptr)
		context->interfaces->prev = interface;
	context->interfaces = interface;
	uint32_t scope = 1;
	for (bool taken = true; taken; ++scope) {
		taken = false;
		for (Interface* i = context->interfaces; i != nullptr; i = i->next)
			if (i != interface && i->scopeId == scope)
				taken = true;
		if (!taken)
			break;
	}
	interface->scopeId = scope;
	interface->reserved = 0;

	int result = -1;
	if (interface->type->init != nullptr)
		result = interface->type->init(context, interface, scope, interface->type->hardwareAddressLength);
	if (result == 0) {
		if (interface->type->ip4MulticastJoin != nullptr)
			interface->type->ip4MulticastJoin(context, interface, Ip4(224, 0, 0, 1));
		if (hardwareAddress != nullptr) {
			if (length != interface->type->hardwareAddressLength || interface->type->setHardwareAddress == nullptr)
				result = -1;
			else
				result = interface->type->setHardwareAddress(context, interface, hardwareAddress);
		}
	}
	if (result == 0 && IsEthernetLike(interface))
		result = EthernetInit(context, interface);
	if (result == 0) {
		if (context->defaultInterface == nullptr)
			context->defaultInterface = interface;
		return 0;
	}
	if (interface->type->release != nullptr)
		interface->type->release(context, interface);
	Unlink(context, interface);
	return result;
}

void FNETStack::InterfaceRemove(FNETStack* context, Interface* interface) {
	if (interface == nullptr)
		return;
	Locked locked(context);
	if (!InList(context, interface))
		return;
	if (interface->type->release != nullptr)
		interface->type->release(context, interface);
	Unlink(context, interface);
}

void FNETStack::InterfacesRelease(FNETStack* context) {
	context->addressConflictHandler = nullptr;
	SectionEnter(context);
	while (context->interfaces != nullptr) {
		Interface* interface = context->interfaces;
		if (interface->type->release != nullptr)
			interface->type->release(context, interface);
		Unlink(context, interface);
	}
	SectionLeave(context);
}

void FNETStack::InterfacesDrain(FNETStack* context) {
	SectionEnter(context);
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (i->type->drain != nullptr)
			i->type->drain(context, i);
	SectionLeave(context);
}

void FNETStack::InterfaceSetIPv4Address(FNETStack* context, Interface* interface, uint32_t address, uint32_t netmask) {
	if (interface == nullptr)
		return;
	Locked locked(context);
	interface->ip4Address = address;
	interface->addressAutomatic = 0;
	interface->addressConflict = 0;
	if (address == 0 || netmask != 0) {
		interface->subnetMask = netmask;
	} else {
		const uint8_t first = static_cast<uint8_t>(HostOrder(address) >> 24);
		if ((first & 0x80) == 0)
			interface->classfulMask = Ip4(255, 0, 0, 0);
		else if ((first & 0xC0) == 0x80)
			interface->classfulMask = Ip4(255, 255, 0, 0);
		else if ((first & 0xE0) == 0xC0)
			interface->classfulMask = Ip4(255, 255, 255, 0);
		interface->classfulNetwork = address & interface->classfulMask;
		interface->classfulBroadcast = address | ~interface->classfulMask;
		if (interface->subnetMask == 0)
			interface->subnetMask = interface->classfulMask;
	}
	interface->subnet = address & interface->subnetMask;
	interface->subnetBroadcast = address | ~interface->subnetMask;
	if (interface->type->addressChanged != nullptr)
		interface->type->addressChanged(context, interface);
}

void FNETStack::InterfaceSetGateway(FNETStack* context, Interface* interface, uint32_t gateway) {
	if (interface == nullptr)
		return;
	Locked locked(context);
	interface->gateway = gateway;
}

void FNETStack::InterfaceSetDnsServer(FNETStack* context, Interface* interface, uint32_t server) {
	if (interface == nullptr)
		return;
	Locked locked(context);
	interface->dnsServer = server;
}

#define FNET_GETTER(Type, Name, expression)                                                                            \
	Type FNETStack::Name(FNETStack* context, Interface* interface) {                                                   \
		if (interface == nullptr)                                                                                      \
			return 0;                                                                                                  \
		Locked locked(context);                                                                                        \
		return expression;                                                                                             \
	}
FNET_GETTER(uint32_t, InterfaceGetIPv4Address, interface->ip4Address)
FNET_GETTER(uint32_t, InterfaceGetSubnetMask, interface->subnetMask)
FNET_GETTER(uint32_t, InterfaceGetGateway, interface->gateway)
FNET_GETTER(uint32_t, InterfaceGetDnsServer, interface->dnsServer)
FNET_GETTER(uint32_t, InterfaceGetScopeId, interface->scopeId)
FNET_GETTER(uint64_t, InterfaceGetMtu, interface->mtu)
FNET_GETTER(uint32_t, InterfaceGetType, interface->type != nullptr ? interface->type->type : 0)
FNET_GETTER(uint32_t, InterfaceGetAddressAutomatic, interface->addressAutomatic)
FNET_GETTER(uint32_t, InterfaceGetAddressConflict, interface->addressConflict)
#undef FNET_GETTER

void FNETStack::InterfaceSetAddressAutomatic(FNETStack* context, Interface* interface, uint32_t automatic) {
	if (interface == nullptr)
		return;
	Locked locked(context);
	interface->addressAutomatic = automatic;
}

void FNETStack::InterfaceClearAddressConflict(FNETStack* context, Interface* interface) {
	if (interface == nullptr)
		return;
	Locked locked(context);
	interface->addressConflict = 0;
}

void FNETStack::InterfaceGetName(const Interface* interface, char* buffer, uint64_t size) {
	if (interface == nullptr || buffer == nullptr || size == 0)
		return;
	const uint64_t n = std::min<uint64_t>(strnlen(interface->name, sizeof interface->name), size - 1);
	std::memcpy(buffer, interface->name, n);
	buffer[n] = '\0';
}

void FNETStack::SetDefaultInterface(FNETStack* context, Interface* interface) {
	Locked locked(context);
	if (interface != nullptr && InList(context, interface))
		context->defaultInterface = interface;
}

FNETStack::Interface* FNETStack::GetDefaultInterface(FNETStack* context) { return context->defaultInterface; }

FNETStack::Interface* FNETStack::InterfaceByName(FNETStack* context, const char* name) {
	if (name == nullptr)
		return nullptr;
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (std::strncmp(i->name, name, sizeof i->name) == 0)
			return i;
	return nullptr;
}

FNETStack::Interface* FNETStack::InterfaceByIndex(FNETStack* context, uint32_t n) {
	Interface* i = context->interfaces;
	while (i != nullptr && n-- != 0)
		i = i->next;
	return i;
}

FNETStack::Interface* FNETStack::InterfaceByScopeId(FNETStack* context, uint32_t scopeId) {
	if (scopeId == 0)
		return nullptr;
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (i->scopeId == scopeId)
			return i;
	return nullptr;
}

FNETStack::Interface* FNETStack::InterfaceByIPv4Address(FNETStack* context, uint32_t address) {
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		if (i->ip4Address == address)
			return i;
	return nullptr;
}

FNETStack::Interface* FNETStack::InterfaceByIPv6Address(FNETStack* context, const uint8_t* address) {
	for (Interface* i = context->interfaces; i != nullptr; i = i->next)
		for (const auto& entry : i->ip6)
			if (entry.state != 0 && std::memcmp(entry.address, address, 16) == 0)
				return i;
	return nullptr;
}

FNETStack::Interface* FNETStack::InterfaceByAddress(FNETStack* context, const SocketAddress* address) {
	if (address == nullptr)
		return nullptr;
	if (address->family == FamilyIPv4)
		return InterfaceByIPv4Address(context, LoadAddress(address->address));
	if (address->family == FamilyIPv6)
		return InterfaceByIPv6Address(context, address->address);
	return nullptr;
}

int FNETStack::InterfaceIsValid(FNETStack* context, const Interface* interface) { return InList(context, interface) ? 1 : 0; }

int FNETStack::InterfaceIsConnected(FNETStack* context, Interface* interface) {
	if (interface == nullptr)
		return 0;
	if (interface->type->getLinkStatus == nullptr)
		return 1;
	Locked locked(context);
	const uint32_t now = Now(context);
	if (interface->linkPollTime == 0 || static_cast<uint32_t>(now - interface->linkPollTime) >= 200) {
		interface->linkPollTime = now == 0 ? 1 : now;
		const uint32_t status = interface->type->getLinkStatus(context, interface) != 0 ? 1 : 0;
		const bool cameUp = interface->linkStatus == 0 && status != 0;
		interface->linkStatus = status;
		if (cameUp && interface->type->addressChanged != nullptr)
			interface->type->addressChanged(context, interface);
	}
	return static_cast<int>(interface->linkStatus);
}

int FNETStack::InterfaceGetHardwareAddress(FNETStack* context, Interface* interface, uint8_t* buffer, uint64_t size) {
	if (interface == nullptr || interface->type == nullptr || interface->type->getHardwareAddress == nullptr ||
	    buffer == nullptr || size < interface->type->hardwareAddressLength)
		return -1;
	return interface->type->getHardwareAddress(context, interface, buffer, interface->type->hardwareAddressLength);
}

int FNETStack::InterfaceSetHardwareAddress(FNETStack* context, Interface* interface, const uint8_t* address, uint64_t length) {
	if (interface == nullptr || interface->type == nullptr || interface->type->setHardwareAddress == nullptr ||
	    address == nullptr || length != interface->type->hardwareAddressLength)
		return -1;
	Locked locked(context);
	return interface->type->setHardwareAddress(context, interface, address);
}

int FNETStack::InterfaceGetStatistics(FNETStack* context, Interface* interface, void* out) {
	if (interface == nullptr || interface->type == nullptr || interface->type->getStatistics == nullptr)
		return -1;
	Locked locked(context);
	return interface->type->getStatistics(context, interface, out);
}

void FNETStack::InterfaceIPv4MulticastJoin(FNETStack* context, Interface* interface, uint32_t group) {
	if (interface != nullptr && interface->type->ip4MulticastJoin != nullptr)
		interface->type->ip4MulticastJoin(context, interface, group);
}

void FNETStack::InterfaceIPv4MulticastLeave(FNETStack* context, Interface* interface, uint32_t group) {
	if (interface != nullptr && interface->type->ip4MulticastLeave != nullptr)
		interface->type->ip4MulticastLeave(context, interface, group);
}

void FNETStack::SetAddressConflictHandler(FNETStack* context, void (*handler)(FNETStack*, Interface*)) {
	Locked locked(context);
	context->addressConflictHandler = handler;
}

// ---------------------------------------------------------------- IPv6 addresses

int FNETStack::InterfaceIdentifier(FNETStack* context, Interface* interface, uint8_t* address) {
	const uint64_t length = interface->type->hardwareAddressLength;
	uint8_t hw[8];
	if (length > 8 || interface->type->getHardwareAddress == nullptr ||
	    interface->type->getHardwareAddress(context, interface, hw, length) != 0)
		return -1;
	if (length == 6) {
		address[8] = hw[0] ^ 0x02;
		address[9] = hw[1];
		address[10] = hw[2];
		address[11] = 0xFF;
		address[12] = 0xFE;
		address[13] = hw[3];
		address[14] = hw[4];
		address[15] = hw[5];
		return 0;
	}
	if (length == 8) {
		std::memcpy(address + 8, hw, 8);
		address[8] ^= 0x02;
		return 0;
	}
	return -1;
}

int FNETStack::InterfaceAddIPv6Address(FNETStack* context, Interface* interface, const uint8_t* address, uint32_t kind) {
	return InterfaceAddIPv6AddressWith(context, interface, address, kind, 64, 0xFFFFFFFFu);
}

int FNETStack::InterfaceAddIPv6AddressWith(FNETStack* context, Interface* interface, const uint8_t* address, uint32_t kind, uint32_t prefixLength, uint32_t lifetime) {
	if (interface == nullptr || address == nullptr || address[0] == 0xFF)
		return -1;
	Locked locked(context);
	InterfaceIPv6Address* free = nullptr;
	for (auto& entry : interface->ip6)
		if (entry.state == 0) {
			free = &entry;
			break;
		}
	if (free == nullptr)
		return -1;
	uint8_t value[16];
	std::memcpy(value, address, 16);
	static constexpr uint8_t zero[16] = {};
	if (std::memcmp(value, zero, 16) == 0)
		value[0] = 0xFE, value[1] = 0x80;
	if (kind == 1 && (prefixLength != 64 || InterfaceIdentifier(context, interface, value) != 0))
		return -1;
	for (const auto& entry : interface->ip6)
		if (entry.state != 0 && std::memcmp(entry.address, value, 16) == 0)
			return 0;
	std::memcpy(free->address, value, 16);
	free->kind = kind;
	free->created = Now(context);
	free->lifetime = lifetime;
	static constexpr uint8_t solicited[13] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF};
	std::memcpy(free->solicitedNode, solicited, 13);
	std::memcpy(free->solicitedNode + 13, value + 13, 3);
	// Without neighbour discovery on the interface the address is usable at once; with it the
	// address stays tentative while duplicate address detection runs.
	free->state = 2;
	bool first = true;
	for (const auto& entry : interface->ip6)
		first = first && (&entry == free || entry.state == 0);
	// Through the group table (shared by addresses with the same last 24 bits); with the table
	// full the link-layer filter alone lets solicitations in.
	if (Ip6MulticastJoin(context, interface, free->solicitedNode) == nullptr && interface->type->ip6MulticastJoin != nullptr)
		interface->type->ip6MulticastJoin(context, interface, free->solicitedNode);
	NeighbourStartDad(context, interface, free);
	if (first)
		NdStartRouterSolicitation(context, interface);
	return 0;
}

int FNETStack::InterfaceRemoveIPv6Address(FNETStack* context, Interface* interface, const uint8_t* address) {
	if (interface == nullptr || address == nullptr)
		return -1;
	Locked locked(context);
	for (auto& entry : interface->ip6)
		if (entry.state != 0 && std::memcmp(entry.address, address, 16) == 0) {
			InterfaceRemoveIPv6Entry(context, interface, &entry);
			return 0;
		}
	return -1;
}

void FNETStack::InterfaceRemoveIPv6Entry(FNETStack* context, Interface* interface, InterfaceIPv6Address* entry) {
	if (entry->state == 0)
		return;
	entry->state = 0;
	Ip6MulticastLeave(context, interface, entry->solicitedNode);
}

int FNETStack::InterfaceGetIPv6Address(FNETStack* context, Interface* interface, uint32_t n, uint8_t* address, uint32_t* state, uint32_t* kind) {
	if (interface == nullptr)
		return 0;
	Locked locked(context);
	for (const auto& entry : interface->ip6) {
		if (entry.state == 0 || n-- != 0)
			continue;
		if (address != nullptr)
			std::memcpy(address, entry.address, 16);
		if (state != nullptr)
			*state = entry.state;
		if (kind != nullptr)
			*kind = entry.kind;
		return 1;
	}
	return 0;
}

void FNETStack::InterfaceAgeIPv6Addresses(FNETStack* context, Interface* interface) {
	const uint32_t now = Now(context);
	for (auto& entry : interface->ip6) {
		if (entry.state == 0 || entry.lifetime == 0xFFFFFFFFu)
			continue;
		// Ages in milliseconds as an unsigned difference: correct across the clock's wrap.
		if (static_cast<uint64_t>(entry.lifetime) * 1000 < static_cast<uint32_t>(now - entry.created))
			InterfaceRemoveIPv6Entry(context, interface, &entry);
	}
}

// ---------------------------------------------------------------- path MTU

namespace {
void PathMtuTimer(FNETStack* context, void* argument) {
	auto* interface = static_cast<FNETStack::Interface*>(argument);
	if (static_cast<uint32_t>(FNETStack::Now(context) - interface->pathMtuTime) > 600000u) {
		interface->pathMtu = FNETStack::Ip6LinkMtu(interface);
		interface->pathMtuTime = FNETStack::Now(context);
	}
}
} // namespace

void FNETStack::InterfacePathMtuStart(FNETStack* context, Interface* interface) {
	interface->pathMtu = interface->mtu;
	interface->pathMtuTime = Now(context);
	interface->pathMtuTimer = TimerAdd(context, 60000, PathMtuTimer, interface);
}

void FNETStack::InterfacePathMtuStop(FNETStack* context, Interface* interface) {
	TimerRemove(context, interface->pathMtuTimer);
	interface->pathMtuTimer = nullptr;
	interface->pathMtu = 0;
}

void FNETStack::InterfaceSetPathMtu(FNETStack* context, Interface* interface, uint64_t mtu) {
	if (interface->pathMtu != 0 && mtu < interface->pathMtu) {
		interface->pathMtu = mtu;
		interface->pathMtuTime = Now(context);
	}
}

} // namespace TCPIP
