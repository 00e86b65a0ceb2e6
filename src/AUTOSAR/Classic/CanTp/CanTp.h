#pragma once
// The CAN transport protocol module of a virtual AUTOSAR Classic ECU. It publishes the eleven
// services of the CanTpLinkScope, each failing with "CanTp unimplemented" until a script puts its
// own function in the slot, and registers the PDU ids of its configuration under "CanTp", so
// that the CAN interface and the PDU router can address it. It segments nothing itself. The ECU
// instance does not create it: it is made by New and added with AddCddBSW.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>
#include <typeinfo>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class CanTp : public BSW {
public:
	// "CanTp requires an ECU configuration created by ECUConfiguration.New" for another class.
	static std::shared_ptr<CanTp> New(const std::shared_ptr<ECUConfiguration>& ecuConfig);

	const std::type_info& GetTypeInfo() const override { return typeid(CanTp); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace AUTOSAR::Classic
