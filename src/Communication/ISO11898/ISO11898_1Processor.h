#pragma once

#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Communication/PointProcessor.h"

#include <memory>

namespace Communication::ISO11898 {

// The point processor that puts the ISO 11898-1 data-link service into an ECU's stack.
// Going up it turns each received CAN data-link point into an L_Data indication point and each
// CAN transmit confirmation into an L_Confirm point; going down it turns each L_Data request
// point into a CAN data-link point for the ECU to transmit. For every received L_Data point it
// raises L_Data_Indication, and L_Data_Request puts an L_Data request point into the stack.
// Every point it makes leaves through OnPoint.
//
// Confirmations go up as L_Confirm points and are also raised through L_Data_Confirm, so that
// an upper layer attached to this interface directly learns how its frames ended.
//
// No lock and no mutable state: SubmitPoint and L_Data_Request may run on any threads at once,
// and raising OnPoint may lead straight back into SubmitPoint.
class ISO11898_1Processor : public PointProcessor, public ISO11898_1Interface {
public:
	static std::shared_ptr<ISO11898_1Processor> New();

	// Makes a Transmit L_Data point with no upstream points and no controller from the values,
	// unexamined, and raises OnPoint with it.
	void L_Data_Request(uint32_t identifier, FrameFormats format, uint8_t dlc, Core::BytesView data) override = 0;
};

} // namespace Communication::ISO11898
