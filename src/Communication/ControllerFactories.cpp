#include "Communication/ControllerFactories.h"

#include <stdexcept>

namespace Communication {

// Replaced by the Ethernet controller's own definition where it is linked in.
__attribute__((weak)) std::shared_ptr<Controller> NewEthernetController(
    const morvadelle::tarqo::rpc::Communication::EthernetController&) {
	throw std::logic_error("Ethernet controllers are not available");
}

} // namespace Communication
