#pragma once

#include "Communication/BusObject.h"
#include "Communication/Controller.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"

#include <memory>
#include <typeinfo>

namespace Frames {
class CANDriver;
}

namespace Communication {

namespace ISO11898 {
class ISO11898_1Interface;
}

// The CAN bus interface of one ECU: every frame the ECU sends passes its validation (frames no
// CAN controller could put on a bus are dropped with a warning line), every event a channel
// delivers raises its OnEvent, and a configured CAN driver of a frame source is bridged into
// the network. The behaviour is the bus template's (ControllerBase); this class holds the CAN
// configuration. Always held in shared ownership.
class CANController : public BusObject<Controller, CANController, morvadelle::tarqo::rpc::Communication::CANController> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::CANController;

	// A controller with a copy of the configuration; not initialised.
	static std::shared_ptr<CANController> New(const Configuration& config = {});

	// A new ISO 11898-1 data-link interface working on this controller; it keeps the controller
	// alive. std::bad_weak_ptr when the controller is not held in shared ownership.
	virtual std::shared_ptr<ISO11898::ISO11898_1Interface> NewISO11898_1Interface() = 0;
	// The driver found at environment initialisation; empty without one.
	virtual std::shared_ptr<Frames::CANDriver> Driver() const = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<CANController, CANController::Configuration> canControllerSerializer{
    Core::SerializerKeys::Of("Communication::CANController")};

} // namespace Communication
