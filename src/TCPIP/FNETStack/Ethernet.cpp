// Ethernet II interface type: framing, demultiplexing of received frames to ARP, IPv4 and IPv6,
// next-hop to MAC mapping, multicast MAC filters and the per-interface start and stop.
//
// Error contract: every failure on the frame paths (short frame, own frame, no memory, payload
// above the MTU, unreadable own MAC, unknown EtherType, full input queue) drops the frame and
// frees it; nothing is reported upward.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

using namespace FNETInternal;

namespace {

FNETStack::EthernetDriverRecord* Driver(FNETStack::Interface* interface) {
	return static_cast<FNETStack::EthernetDriverRecord*>(interface->driverData);
}

bool OwnMac(FNETStack* context, FNETStack::Interface* interface, uint8_t* mac) {
	return interface->type->getHardwareAddress != nullptr && interface->type->getHardwareAddress(context, interface, mac, 6) == 0;
}

} // namespace

void FNETStack::Ip4MulticastMac(uint32_t group, uint8_t* mac) {
	uint8_t g[4];
	StoreAddress(g, group);
	mac[0] = 0x01;
	mac[1] = 0x00;
	mac[2] = 0x5E;
	mac[3] = g[1] & 0x7F;
	mac[4] = g[2];
	mac[5] = g[3];
}

void FNETStack::Ip6MulticastMac(const uint8_t* group, uint8_t* mac) {
	mac[0] = 0x33;
	mac[1] = 0x33;
	std::memcpy(mac + 2, group + 12, 4);
}

void FNETStack::EthernetInput(FNETStack* context, Interface* interface, const uint8_t* frame, uint64_t length) {
	FNET_ASSERT_LOCKED(context);
	if (interface == nullptr || frame == nullptr || length <= 14)
		return;
	uint8_t own[6];
	if (!OwnMac(context, interface, own) || std::memcmp(frame + 6, own, 6) == 0)
		return;
	NetBuffer* payload = NetBufferFromData(context, frame + 14, length - 14, true);
	if (payload == nullptr)
		return;
	if (frame[0] == 0xFF && frame[1] == 0xFF)
		payload->flags |= LinkBroadcast;
	else if ((frame[0] & 0x01) != 0)
		payload->flags |= LinkMulticast;
	switch (Read16(frame + 12)) {
	case 0x0806:
		ArpInput(context, interface, frame, payload);
		break;
	case 0x0800:
		Ip4Enqueue(context, interface, frame, payload);
		break;
	case 0x86DD:
		Ip6Enqueue(context, interface, frame, payload);
		break;
	default:
		NetBufferFree(context, payload);
		break;
	}
}

void FNETStack::EthernetOutput(FNETStack* context, Interface* interface, uint16_t etherType, const uint8_t* destination, NetBuffer* payload) {
	FNET_ASSERT_LOCKED(context);
	if (payload != nullptr && payload->total > interface->mtu) {
		NetBufferFree(context, payload);
		return;
	}
	uint8_t own[6];
	NetBuffer* header = OwnMac(context, interface, own) ? NetBufferAlloc(context, 14, true) : nullptr;
	if (header == nullptr) {
		NetBufferFree(context, payload);
		return;
	}
	std::memcpy(header->data, destination, 6);
	std::memcpy(header->data + 6, own, 6);
	Write16(header->data + 12, etherType);
	NetBuffer* frame = NetBufferConcat(header, payload);
	EthernetDriverRecord* driver = Driver(interface);
	if (driver == nullptr || driver->frameOutput == nullptr) {
		NetBufferFree(context, frame);
		return;
	}
	driver->frameOutput(context, interface, frame);
}

int FNETStack::EthernetInit(FNETStack* context, Interface* interface) {
	EthernetDriverRecord* driver = Driver(interface);
	if (driver == nullptr || ArpInit(context, interface, &driver->arp) != 0)
		return -1;
	if (NeighbourInit(context, interface) != 0) {
		ArpRelease(context, interface);
		return -1;
	}
	static constexpr uint8_t allNodes[16] = {0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	Ip6MulticastJoin(context, interface, allNodes);
	InterfacePathMtuStart(context, interface);
	return 0;
}

void FNETStack::EthernetRelease(FNETStack* context, Interface* interface) {
	InterfacePathMtuStop(context, interface);
	NeighbourRelease(context, interface);
	Ip6MulticastLeaveInterface(context, interface);
	ArpRelease(context, interface);
}

void FNETStack::EthernetIPv4Output(FNETStack* context, Interface* interface, uint32_t nextHop, NetBuffer* chain) {
	FNET_ASSERT_LOCKED(context);
	uint8_t mac[6];
	if (Ip4IsBroadcast(context, nextHop, interface)) {
		std::memcpy(mac, BroadcastMac, 6);
	} else if (Ip4IsMulticast(nextHop)) {
		Ip4MulticastMac(nextHop, mac);
	} else if (!ArpLookup(context, interface, nextHop, mac)) {
		ArpResolve(context, interface, nextHop, chain);
		return;
	}
	EthernetOutput(context, interface, 0x0800, mac, chain);
}

void FNETStack::EthernetAddressChanged(FNETStack* context, Interface* interface) {
	if (interface->ip4Address != 0) {
		ArpSendRequest(context, interface, interface->ip4Address);
		return;
	}
	uint8_t own[6];
	if (OwnMac(context, interface, own))
		EthernetOutput(context, interface, 0xFFFF, own, nullptr);
}

void FNETStack::EthernetDrain(FNETStack* context, Interface* interface) { ArpDrain(context, interface); }

void FNETStack::EthernetIPv4MulticastJoin(FNETStack* context, Interface* interface, uint32_t group) {
	EthernetDriverRecord* driver = Driver(interface);
	uint8_t mac[6];
	Ip4MulticastMac(group, mac);
	if (driver != nullptr && driver->multicastAdd != nullptr)
		driver->multicastAdd(context, interface, mac);
}

void FNETStack::EthernetIPv4MulticastLeave(FNETStack* context, Interface* interface, uint32_t group) {
	EthernetDriverRecord* driver = Driver(interface);
	uint8_t mac[6];
	Ip4MulticastMac(group, mac);
	if (driver != nullptr && driver->multicastRemove != nullptr)
		driver->multicastRemove(context, interface, mac);
}

void FNETStack::EthernetIPv6MulticastJoin(FNETStack* context, Interface* interface, const uint8_t* group) {
	EthernetDriverRecord* driver = Driver(interface);
	uint8_t mac[6];
	Ip6MulticastMac(group, mac);
	if (driver != nullptr && driver->multicastAdd != nullptr)
		driver->multicastAdd(context, interface, mac);
}

void FNETStack::EthernetIPv6MulticastLeave(FNETStack* context, Interface* interface, const uint8_t* group) {
	EthernetDriverRecord* driver = Driver(interface);
	uint8_t mac[6];
	Ip6MulticastMac(group, mac);
	if (driver != nullptr && driver->multicastRemove != nullptr)
		driver->multicastRemove(context, interface, mac);
}

void FNETStack::EthernetIPv6Output(FNETStack* context, Interface* interface, const uint8_t*, const uint8_t* nextHop, NetBuffer* chain) {
	FNET_ASSERT_LOCKED(context);
	if (nextHop == nullptr) {
		NetBufferFree(context, chain);
		return;
	}
	if (nextHop[0] != 0xFF) {
		NeighbourResolve(context, interface, nextHop, chain);
		return;
	}
	uint8_t mac[6];
	Ip6MulticastMac(nextHop, mac);
	EthernetOutput(context, interface, 0x86DD, mac, chain);
}

// ---------------------------------------------------------------- PHY (MII) management

namespace {
const FNETStack::PhyAccess* Phy(FNETStack::Interface* interface) {
	if (interface == nullptr || interface->type == nullptr || interface->type->type != 1 || interface->driverData == nullptr)
		return nullptr;
	return interface->type->phyAccess;
}
} // namespace

int FNETStack::PhyReadUnlocked(FNETStack*, Interface* interface, uint32_t reg, uint16_t* value) {
	const PhyAccess* phy = Phy(interface);
	if (phy == nullptr || phy->read == nullptr || value == nullptr)
		return -1;
	return phy->read(interface, reg, value);
}

int FNETStack::PhyWriteUnlocked(FNETStack*, Interface* interface, uint32_t reg, uint16_t value) {
	const PhyAccess* phy = Phy(interface);
	if (phy == nullptr || phy->write == nullptr)
		return -1;
	return phy->write(interface, reg, value);
}

int FNETStack::PhyRead(FNETStack* context, Interface* interface, uint32_t reg, uint16_t* value) {
	Lock(context);
	const int result = PhyReadUnlocked(context, interface, reg, value);
	Unlock(context);
	return result;
}

int FNETStack::PhyWrite(FNETStack* context, Interface* interface, uint32_t reg, uint16_t value) {
	Lock(context);
	const int result = PhyWriteUnlocked(context, interface, reg, value);
	Unlock(context);
	return result;
}

uint8_t FNETStack::PhyGetAddressUnlocked(FNETStack*, Interface* interface) {
	return Phy(interface) != nullptr ? Driver(interface)->phyAddress : 0;
}

int FNETStack::PhySetAddressUnlocked(FNETStack*, Interface* interface, uint8_t address) {
	if (Phy(interface) == nullptr)
		return -1;
	Driver(interface)->phyAddress = address;
	return 0;
}

uint8_t FNETStack::PhyGetAddress(FNETStack* context, Interface* interface) {
	Lock(context);
	const uint8_t result = PhyGetAddressUnlocked(context, interface);
	Unlock(context);
	return result;
}

int FNETStack::PhySetAddress(FNETStack* context, Interface* interface, uint8_t address) {
	Lock(context);
	const int result = PhySetAddressUnlocked(context, interface, address);
	Unlock(context);
	return result;
}

int FNETStack::PhyLinkStatus(FNETStack* context, Interface* interface) {
	uint16_t status = 0;
	if (PhyRead(context, interface, 1, &status) == 0)
		return (status & 0x0004) != 0 ? 1 : 0;
	return interface != nullptr ? static_cast<int>(interface->linkStatus) : 0;
}

void FNETStack::PhyScan(FNETStack* context, Interface* interface, uint8_t start) {
	Lock(context);
	if (Phy(interface) != nullptr) {
		for (uint32_t address = start; address <= 31; ++address) {
			Driver(interface)->phyAddress = static_cast<uint8_t>(address);
			uint16_t id = 0;
			if (PhyReadUnlocked(context, interface, 2, &id) == 0 && id != 0 && id != 0xFFFF && id != 0x7FFF) {
				Unlock(context);
				return;
			}
		}
		Driver(interface)->phyAddress = start;
	}
	Unlock(context);
}

int FNETStack::PhyInit(FNETStack* context, Interface* interface) {
	if (Phy(interface) == nullptr)
		return -1;
	PhyWrite(context, interface, 0, 0x8000);
	bool reset = false;
	for (int i = 0; i < 10000; ++i) {
		uint16_t control = 0;
		if (PhyRead(context, interface, 0, &control) == 0 && (control & 0x8000) == 0) {
			reset = true;
			break;
		}
	}
	EthernetDriverRecord* driver = Driver(interface);
	if (driver->phyResetHook != nullptr)
		if (const int result = driver->phyResetHook(context, interface))
			return result;
	uint16_t control = 0;
	PhyRead(context, interface, 0, &control);
	control = static_cast<uint16_t>((control & ~0x0400u) | 0x1000u | 0x0200u);
	PhyWrite(context, interface, 0, control);
	if (reset) {
		// At most 2000 ms of the context clock; the read count bounds it too, so a clock that
		// stands still (simulated time) cannot hold the caller forever.
		const uint32_t start = Now(context);
		for (int reads = 0; reads < 100000 && static_cast<uint32_t>(Now(context) - start) < 2000; ++reads) {
			uint16_t status = 0;
			if (PhyRead(context, interface, 1, &status) != 0 || (status & 0x0020) != 0)
				break;
		}
	}
	return 0;
}

} // namespace TCPIP
