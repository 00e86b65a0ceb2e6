#pragma once
// The COM module of a virtual AUTOSAR Classic ECU: turns signal values into I-PDU bytes and back.
// It compiles its EcuC configuration into its own records when the ECU is built, publishes its
// services in the ComLinkScope, sends I-PDUs by their transmission modes through the PDU router's
// ComTransmit and reports every received signal and signal group through the link scope's
// SignalReceived and SignalGroupReceived callbacks.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class Com : public BSW {
public:
	// "Com requires an ECU configuration created by ECUConfiguration.New" for another class.
	static std::shared_ptr<Com> New(const std::shared_ptr<ECUConfiguration>& ecuConfig);
};

} // namespace AUTOSAR::Classic
