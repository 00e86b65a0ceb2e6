#pragma once

#include "Communication/ClassicProcessorContext.h"
#include "Communication/ConnectorPort.h"
#include "Communication/Triggering.h"
#include "Core/ReferenceResolution.h"
#include "Runtime/ModelObject.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Communication {

// The frame between a triggering interface T and its implementation (the PDU triggering and the
// frame triggerings of every bus): the configuration message, its locks and saved form, the
// ports (configured ones as references in the configuration, in-memory ones held here) and the
// stack hooks' defaults.
//
// Configured ports are held as reference texts and resolved on every request, after the
// configuration lock is released. Notifications (the configuration's mutation callback, raised
// when the write lock is released, and OnPortsChanged) fire after every lock of the triggering
// is released, so a handler may read the triggering again from any thread. Any thread may call
// every operation.
template <typename T, typename Message = typename T::Configuration>
class AUTOSARTriggeringBase : public Runtime::ModelObject<T, T, Message> {
	using Model = Runtime::ModelObject<T, T, Message>;

public:
	// A configuration change of an initialised triggering may have changed its ports.
	void MarkApplicationDirty() override {
		Model::MarkApplicationDirty();
		this->OnPortsChanged();
	}

	// Gives back the use of the stack's AUTOSAR Classic processor that the association's
	// ConfigureStack took, if it took one.
	void UnconfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                      const std::weak_ptr<Connector>& connector) override {
		classicUses.Release(stack, port, connector);
	}

	// The stack's AUTOSAR Classic processor and its configuration. Without create: what the stack
	// holds, empty when it has none or another kind of processor under its ID. With create: one
	// more use of the processor (made and added when missing), whose configuration then carries
	// the general PduR and Com settings; fails on another kind of processor, a processor without
	// ECU instance or an instance without configuration.
	ClassicProcessorContext GetClassicProcessor(const std::shared_ptr<Stack>& stack, bool create) {
		if (!create)
			return FindClassicProcessor(stack);
		return PrepareClassicProcessor(TakeClassicProcessor(this->GetApplication(), stack));
	}

protected:
	explicit AUTOSARTriggeringBase(const Message& config) : Model(config) {}

	// GetClassicProcessor with create for an association, whose UnconfigureStack then gives the
	// use back, also when the preparation fails after the use was taken.
	ClassicProcessorContext AcquireClassicProcessor(const std::shared_ptr<Stack>& stack,
	                                                const std::shared_ptr<ConnectorPort>& port,
	                                                const std::weak_ptr<Connector>& connector) {
		auto processor = TakeClassicProcessor(this->GetApplication(), stack);
		classicUses.Took(stack, port, connector, processor);
		return PrepareClassicProcessor(processor);
	}

	// Adds the port: permanent, as a new reference (appended by addRef to the configuration) that
	// carries the port's URI before anything is announced, so a port without one leaves the
	// configuration unchanged; otherwise in memory, announced through OnPortsChanged.
	template <typename AddRef>
	void AddPortWith(const std::shared_ptr<ConnectorPort>& port, bool permanent, AddRef&& addRef) {
		if (permanent) {
			auto uri = port->URITo(false);
			auto lock = this->LockConfigurationWrite();
			addRef(this->configuration)->set_ref(std::move(uri));
			return;
		}
		{
			std::lock_guard lock(this->configurationMutex);
			runtimePorts.push_back(port);
		}
		this->OnPortsChanged();
	}

	// The configured ports (refs picks their references) that resolve, then the in-memory ones.
	template <typename Refs>
	std::vector<std::shared_ptr<ConnectorPort>> PortsWith(Refs&& refs) const {
		auto resolver = this->RequireResolver();
		std::vector<std::shared_ptr<ConnectorPort>> added;
		auto references = [&] {
			std::lock_guard lock(this->configurationMutex);
			added = runtimePorts;
			return refs(static_cast<const Message&>(this->configuration));
		}();
		auto ports = Core::ResolveReferences<ConnectorPort>(*resolver, references, false, false);
		ports.insert(ports.end(), added.begin(), added.end());
		return ports;
	}

private:
	std::vector<std::shared_ptr<ConnectorPort>> runtimePorts;
	ClassicProcessorUses classicUses;
};

} // namespace Communication
