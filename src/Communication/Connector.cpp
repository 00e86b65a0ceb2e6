#include "Communication/Connector.h"

namespace Communication {

Connector::Connector()
    : Ingress([this](const Event& event) { return DefaultIngress(event); }),
      Egress([this](const Event& event) { DefaultEgress(event); }),
      EgressImmediate([this](const Event& event) { return DefaultEgressImmediate(event); }) {}

} // namespace Communication
