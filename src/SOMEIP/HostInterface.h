#pragma once

#include <string>

namespace SOMEIP {

// A SOME/IP host: the interface through which an ECU's SOME/IP services and service discovery
// reach the network. The ECU brings its hosts up when the scheduler has started.
class HostInterface {
public:
	virtual ~HostInterface() = default;

	virtual std::string Name() const = 0;
	// Brings the interface up or down; may throw a standard exception.
	virtual void SetInterfaceUp(bool isUp) = 0;
};

} // namespace SOMEIP
