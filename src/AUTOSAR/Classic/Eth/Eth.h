#pragma once
// The Ethernet driver of a virtual AUTOSAR Classic ECU, one module per element of the ECU
// configuration's repeated `Eth` field (its position is the driver's global instance id). The
// module implements none of the driver's services: the driver is whatever user code places in
// the slots of its instance's EthLinkScope (native functions, or Python callables through the
// link scope). The module takes part in the ECU's build and gives access to its configuration
// entry.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Eth/EthTypes.h"

#include <cstdint>
#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class Eth : public BSW {
public:
	// A module for the driver instance; accepts any instance id and checks nothing (see
	// GetModuleConfig). A configuration not made by ECUConfiguration::New leaves the module
	// without one.
	static std::shared_ptr<Eth> New(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId);

	virtual uint8_t GlobalInstanceId() const = 0;
};

} // namespace AUTOSAR::Classic
