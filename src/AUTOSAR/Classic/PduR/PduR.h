#pragma once
// The PDU router of a virtual AUTOSAR Classic ECU: carries every PDU between the interface,
// transport, multiplexer and upper-layer modules by shared global PDU references. A routing path
// names a source and a destination EcuC PDU; the modules that registered a local id for the
// destination's PDU are its recipients, and the router calls each one it serves with that
// module's own id. Its services are the 95 filled slots of the PduRLinkScope.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>
#include <typeinfo>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class PduR : public BSW {
public:
	// "PduR requires an ECU configuration created by ECUConfiguration.New" for another class.
	static std::shared_ptr<PduR> New(const std::shared_ptr<ECUConfiguration>& ecuConfig);

	const std::type_info& GetTypeInfo() const override { return typeid(PduR); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace AUTOSAR::Classic
