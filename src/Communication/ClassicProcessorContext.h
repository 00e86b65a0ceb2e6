#pragma once
// What a triggering needs to write its part of an ECU's AUTOSAR Classic configuration: the
// stack's "AUTOSAR Classic Processor" and its ECU configuration, the write access to that
// configuration in the order every configuring caller takes (the ECU's mutex, then the
// configuration), and the record of which (stack, port, connector) associations took a use of
// the processor, so each release gives back exactly what its configuration took.

#include "Core/Object.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class ECUConfiguration;
}

namespace AUTOSAR::Classic {
class ECUConfiguration;
class LinkScope;
} // namespace AUTOSAR::Classic

namespace Core {
class Application;
}

namespace Communication {

class Connector;
class ConnectorPort;
class Stack;

namespace Processors {
class AUTOSARClassicProcessor;
}

struct ClassicProcessorContext {
	std::shared_ptr<Processors::AUTOSARClassicProcessor> processor;
	std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> configuration;
};

// The ID under which a stack holds its AUTOSAR Classic processor.
inline constexpr const char* ClassicProcessorID = "AUTOSAR Classic Processor";

// The stack's processor and, when its ECU instance has one, the configuration; empty when the
// stack has none or holds another kind of processor under the ID. Takes no use.
ClassicProcessorContext FindClassicProcessor(const std::shared_ptr<Stack>& stack);

// Takes one use of the stack's processor, making, initialising (in the application, under the
// processor ID) and adding one when the stack has none. Fails before taking anything when the
// stack holds another kind of processor under the ID. The configuration is not looked up.
std::shared_ptr<Processors::AUTOSARClassicProcessor> TakeClassicProcessor(Core::Application* app,
                                                                          const std::shared_ptr<Stack>& stack);

// The processor's configuration, with the general PduR and Com settings every generated
// configuration carries written into it; fails when the processor has no ECU instance or the
// instance no configuration.
ClassicProcessorContext PrepareClassicProcessor(const std::shared_ptr<Processors::AUTOSARClassicProcessor>& processor);

// Write access to an ECU configuration: the ECU's mutex (when the configuration belongs to an
// ECU instance's link scope), then the configuration's write lock. Releasing it announces the
// change once, after the configuration lock is released.
class ClassicConfigurationWrite {
public:
	explicit ClassicConfigurationWrite(const ClassicProcessorContext& context);
	~ClassicConfigurationWrite();
	ClassicConfigurationWrite(const ClassicConfigurationWrite&) = delete;
	ClassicConfigurationWrite& operator=(const ClassicConfigurationWrite&) = delete;

	morvadelle::tarqo::rpc::AUTOSAR::ECUConfiguration& Message() const { return *message; }

private:
	struct ScopeHold;
	std::unique_ptr<ScopeHold> scope;
	Core::Object::WriterLock lock;
	morvadelle::tarqo::rpc::AUTOSAR::ECUConfiguration* message = nullptr;
};

// The associations of one triggering that hold a use of a processor. Any thread.
class ClassicProcessorUses {
public:
	// Records that the association took a use of the processor.
	void Took(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	          const std::weak_ptr<Connector>& connector,
	          const std::shared_ptr<Processors::AUTOSARClassicProcessor>& processor);
	// Gives the association's use back to the stack (one per call); nothing when it took none.
	void Release(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	             const std::weak_ptr<Connector>& connector);

private:
	struct Use {
		std::weak_ptr<Stack> stack;
		std::weak_ptr<ConnectorPort> port;
		std::weak_ptr<Connector> connector;
		std::weak_ptr<Processors::AUTOSARClassicProcessor> processor;
	};
	std::mutex mutex;
	std::vector<Use> uses;
};

} // namespace Communication
