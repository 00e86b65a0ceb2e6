#pragma once

#include "Communication/BusObject.h"
#include "Communication/Controller.h"
#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"

namespace Communication {

// The Ethernet bus interface of one ECU. The behaviour is the bus template's (ControllerBase);
// this class holds the Ethernet configuration. Always held in shared ownership.
class EthernetController
    : public BusObject<Controller, EthernetController, morvadelle::tarqo::rpc::Communication::EthernetController> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::EthernetController;

protected:
	using BusObject::BusObject;
};

} // namespace Communication
