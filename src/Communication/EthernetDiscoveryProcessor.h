#pragma once

#include "Communication/PointProcessor.h"

#include <memory>

namespace Communication {

// Represents a processor which makes Ethernet traffic that no network description names
// traceable: every Ethernet data-link point without a traceable gets the Ethernet frame object
// of its flow, one per Ethernet header (destination, source, up to two VLAN tags of TPID
// 0x8100, 0x9100 or 0x88A8, EtherType), named after the header and the controller's channel:
// "Eth1 00:11:22:33:AA:BB => FF:FF:FF:FF:FF:FF [VLAN 5, Priority 3, Drop Ineligible] (0x0806: ARP)".
// Points whose header cannot be read share one "<channel>: Invalid Frame". It makes at most
// FlowLimit() flows (4,096 unless set) per environment initialisation, then warns once and tags
// no new flow. Reports itself as a PointProcessor. Any thread may submit points; a known flow is
// looked up under a shared lock without allocating.
class EthernetDiscoveryProcessor : public PointProcessor {
public:
	static std::shared_ptr<EthernetDiscoveryProcessor> New();

	virtual std::size_t FlowLimit() const = 0;
	virtual void SetFlowLimit(std::size_t limit) = 0;
	// The number of flows made since the last environment initialisation.
	virtual std::size_t FlowCount() const = 0;
};

} // namespace Communication
