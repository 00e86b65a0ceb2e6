#pragma once
// Factories of the bus controllers that are made by bus type at run time (opening a source).

#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"

#include <memory>

namespace Communication {

class Controller;

// A new Ethernet controller holding a copy of the configuration, not yet initialised. Until the
// Ethernet controller is part of the program this fails with std::logic_error "Ethernet
// controllers are not available".
std::shared_ptr<Controller> NewEthernetController(const morvadelle::tarqo::rpc::Communication::EthernetController& config);

} // namespace Communication
