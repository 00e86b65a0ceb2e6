#include "Communication/ClassicProcessorContext.h"

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "Communication/Processors/AUTOSARClassicProcessor.h"
#include "Communication/Stack.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <stdexcept>

namespace Communication {

namespace {

using Processors::AUTOSARClassicProcessor;

template <typename T>
bool SameOwner(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b) {
	return !a.owner_before(b) && !b.owner_before(a);
}

std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> ConfigurationOf(const AUTOSARClassicProcessor& processor) {
	auto instance = processor.ECUInstance();
	return instance ? instance->GetECUConfiguration() : nullptr;
}

} // namespace

ClassicProcessorContext FindClassicProcessor(const std::shared_ptr<Stack>& stack) {
	if (!stack)
		return {};
	auto processor = std::dynamic_pointer_cast<AUTOSARClassicProcessor>(stack->GetPointProcessorByID(ClassicProcessorID));
	if (!processor)
		return {};
	auto configuration = ConfigurationOf(*processor);
	return {std::move(processor), std::move(configuration)};
}

std::shared_ptr<AUTOSARClassicProcessor> TakeClassicProcessor(Core::Application* app,
                                                              const std::shared_ptr<Stack>& stack) {
	if (!stack)
		throw std::invalid_argument("No stack given");
	auto found = stack->GetPointProcessorByID(ClassicProcessorID);
	if (found) {
		auto processor = std::dynamic_pointer_cast<AUTOSARClassicProcessor>(found);
		if (!processor)
			throw std::runtime_error(
			    "Stack has an 'AUTOSAR Classic Processor' that is not a Processors::AUTOSARClassicProcessor!");
		processor->IncrementUseCount();
		return processor;
	}
	auto processor = AUTOSARClassicProcessor::New();
	processor->Initialize(app, ClassicProcessorID);
	stack->AddPointProcessor(processor);
	return processor;
}

ClassicProcessorContext PrepareClassicProcessor(const std::shared_ptr<AUTOSARClassicProcessor>& processor) {
	auto instance = processor->ECUInstance();
	if (!instance)
		throw std::runtime_error("AUTOSARClassicProcessor does not have an ECU instance");
	ClassicProcessorContext context{processor, instance->GetECUConfiguration()};
	if (!context.configuration)
		throw std::runtime_error("ECUInstance does not have a Configuration");
	ClassicConfigurationWrite write(context);
	auto& config = write.Message();
	config.mutable_pdur()->mutable_pdurgeneral()->set_pdurversioninfoapi(true);
	auto& general = *config.mutable_com()->mutable_comgeneral();
	general.set_comenablesignalgrouparrayapi(true);
	general.set_comsupportedipdugroups(0);
	general.set_comversioninfoapi(true);
	return context;
}

struct ClassicConfigurationWrite::ScopeHold {
	explicit ScopeHold(std::shared_ptr<AUTOSAR::Classic::LinkScope> held) : scope(std::move(held)), guard(*scope) {}
	std::shared_ptr<AUTOSAR::Classic::LinkScope> scope;
	AUTOSAR::Classic::LinkScope::Guard guard;
};

ClassicConfigurationWrite::ClassicConfigurationWrite(const ClassicProcessorContext& context) {
	if (!context.configuration)
		throw std::runtime_error("ECUInstance does not have a Configuration");
	if (context.processor) {
		if (auto instance = context.processor->ECUInstance())
			if (auto linkScope = instance->GetLinkScope())
				scope = std::make_unique<ScopeHold>(std::move(linkScope));
	}
	lock = context.configuration->LockConfigurationWrite();
	message = &context.configuration->MutableConfiguration();
}

// The configuration lock goes first (announcing the change), then the ECU's mutex.
ClassicConfigurationWrite::~ClassicConfigurationWrite() {
	lock.Unlock();
	scope.reset();
}

void ClassicProcessorUses::Took(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
                                const std::weak_ptr<Connector>& connector,
                                const std::shared_ptr<AUTOSARClassicProcessor>& processor) {
	std::lock_guard lock(mutex);
	uses.push_back({stack, port, connector, processor});
}

void ClassicProcessorUses::Release(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
                                   const std::weak_ptr<Connector>& connector) {
	if (!stack)
		return;
	std::shared_ptr<AUTOSARClassicProcessor> processor;
	{
		std::lock_guard lock(mutex);
		const std::weak_ptr<Stack> s = stack;
		const std::weak_ptr<ConnectorPort> p = port;
		auto it = std::find_if(uses.begin(), uses.end(), [&](const Use& use) {
			return SameOwner(use.stack, s) && SameOwner(use.port, p) && SameOwner(use.connector, connector);
		});
		if (it == uses.end())
			return;
		processor = it->processor.lock();
		uses.erase(it);
	}
	// Released outside the lock: the stack may drop its last reference to the processor.
	if (processor)
		stack->ReleasePointProcessor(processor);
}

} // namespace Communication
