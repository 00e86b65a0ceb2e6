#include "Communication/PhysicalConnector.h"

namespace Communication {

PhysicalConnector::PhysicalConnector()
    : Ingress([this](const Event& event) { return DefaultIngress(event); }),
      Egress([this](const Event& event) { DefaultEgress(event); }),
      EgressImmediate([this](const Event& event) { return DefaultEgressImmediate(event); }) {}

} // namespace Communication
