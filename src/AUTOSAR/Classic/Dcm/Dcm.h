#pragma once
// The diagnostic communication manager of a virtual AUTOSAR Classic ECU, as a placeholder: it
// publishes the 22 services of the DcmLinkScope, each failing with "Dcm unimplemented" until a
// script puts its own function in the slot, and serves no diagnostic request itself. The ECU
// instance does not create it: it is made by New and added with AddCddBSW.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>
#include <typeinfo>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class Dcm : public BSW {
public:
	// "Dcm requires an ECU configuration created by ECUConfiguration.New" for another class.
	static std::shared_ptr<Dcm> New(const std::shared_ptr<ECUConfiguration>& ecuConfig);

	const std::type_info& GetTypeInfo() const override { return typeid(Dcm); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace AUTOSAR::Classic
