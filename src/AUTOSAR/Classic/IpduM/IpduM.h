#pragma once
// The I-PDU multiplexer of a virtual AUTOSAR Classic ECU, receive side: splits multiplexed
// I-PDUs (a static part and the dynamic part a selector field names) and container I-PDUs (contained
// PDUs behind short or long headers) and hands the parts to the PDU router's IpduMRxIndication,
// or straight to COM. Its transmit services refuse. Its services are the IpduMLinkScope slots.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>
#include <typeinfo>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class IpduM : public BSW {
public:
	// "IpduM requires an ECU configuration created by ECUConfiguration.New" for another class.
	static std::shared_ptr<IpduM> New(const std::shared_ptr<ECUConfiguration>& ecuConfig);

	const std::type_info& GetTypeInfo() const override { return typeid(IpduM); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace AUTOSAR::Classic
