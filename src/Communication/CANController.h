#pragma once

#include "Communication/Controller.h"

#include <typeinfo>

namespace Communication {

// The CAN controller interface: a controller whose connectors are CAN connectors. The CAN
// controller itself is built beside the CAN frame point and discovery processor.
class CANController : public Controller {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(CANController); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace Communication
