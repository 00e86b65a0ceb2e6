#pragma once

#include "Communication/ISO15765_2.h"
#include "Communication/PointProcessor.h"

#include <memory>

namespace Communication {

// The point processor that puts one ISO 15765-2 transport into an ECU's stack. Going up it
// feeds the transport the stack's L_Data and L_Confirm points and turns every message the
// transport reassembles (or fails to) into a Receive T_Data point below the frames that carried
// it; going down it hands every Transmit T_Data point to the transport and turns every frame the
// transport sends into a Transmit L_Data point carrying the bound controller. As a
// service-primitive interface, TData_request goes through the stack as a T_Data point; the
// confirm and indication callbacks are the transport's own.
//
// T_Data points are traced to one NetworkPDU per address tuple ("ISO 15765-2 - N_SA F1 =>
// N_TA 10"), made once and kept while the processor lives. The transport becomes a child
// component at the processor's environment initialisation, so it runs while the stack runs.
// Only the NetworkPDU table has a lock; nothing is held while calling the transport or OnPoint.
class ISO15765_2Processor : public PointProcessor, public ISOStandardizedServicePrimitiveInterface {
public:
	// "Cannot create ISO15765-2 Processor with no interface" for an empty transport.
	static std::shared_ptr<ISO15765_2Processor> New(const std::shared_ptr<ISO15765_2>& interface);

	virtual const std::shared_ptr<ISO15765_2>& Interface() const = 0;
};

} // namespace Communication
