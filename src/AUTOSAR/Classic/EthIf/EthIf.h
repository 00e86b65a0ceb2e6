#pragma once
// The Ethernet interface of a virtual AUTOSAR Classic ECU: it translates its controller,
// transceiver and switch indices into driver instances, passes its services to the Eth, WEth,
// EthTrcv, WEthTrcv and EthSwt slots of those instances, carries frames between the upper layers
// and the drivers (inserting the IEEE 802.1Q tag of controllers with a VLAN id) and keeps the
// signal-quality records of transceivers and switch ports. Its API is the EthIfLinkScope.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Eth/EthTypes.h"

#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class EthIf : public BSW {
public:
	// Builds the module's tables from the configuration's EthIf section; std::runtime_error
	// (or std::out_of_range for a number beyond int) naming the first bad container or reference.
	// std::invalid_argument when the configuration was not made by ECUConfiguration::New.
	static std::shared_ptr<EthIf> New(const std::shared_ptr<ECUConfiguration>& config);
};

} // namespace AUTOSAR::Classic
