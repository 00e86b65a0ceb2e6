#pragma once

#include "Communication/BusObject.h"
#include "Communication/Controller.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"

#include <memory>

namespace Frames {
class LINDriver;
}

namespace Communication {

// The LIN bus interface of one ECU. The behaviour is the bus template's (ControllerBase): it
// checks nothing, so every event the ECU sends reaches its connectors unchanged whatever its
// identifier, length or content; every event a channel delivers raises its OnEvent; a
// configured LIN driver of a frame source is bridged into the network. Always held in shared
// ownership.
class LINController
    : public BusObject<Controller, LINController, morvadelle::tarqo::rpc::Communication::LINController> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::LINController;

	// A controller with a copy of the configuration; not initialised.
	static std::shared_ptr<LINController> New(const Configuration& config = {});

	// The driver found at environment initialisation; empty without one.
	virtual std::shared_ptr<Frames::LINDriver> Driver() const = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<LINController, LINController::Configuration> linControllerSerializer{
    Core::SerializerKeys::Of("Communication::LINController")};

} // namespace Communication
