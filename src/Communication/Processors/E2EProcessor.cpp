#include "Communication/Processors/E2EProcessorImpl.h"

#include "Communication/ISignalIPDU.h"
#include "Communication/Transformation.h"
#include "Core/Logger.h"

#include <mutex>

namespace Communication::Processors {

std::shared_ptr<E2EProcessor> E2EProcessor::New() {
	return std::make_shared<E2EProcessorImpl>();
}

void E2EProcessorImpl::AddSignal(const std::string& name, std::shared_ptr<TransformationTechnologyConfig_EndToEnd> config) {
	std::unique_lock lock(mutex);
	signalConfigs[name] = std::move(config);
}

E2EProcessorImpl::Table E2EProcessorImpl::SignalConfigs() const {
	std::shared_lock lock(mutex);
	return signalConfigs;
}

void E2EProcessorImpl::ComponentStop() {
	Table released;
	{
		std::unique_lock lock(mutex);
		released.swap(signalConfigs);
	}
	// The configurations are released here, with no lock held.
}

bool E2EProcessorImpl::SubmitPoint(const Consuming& point) {
	try {
		if (!point)
			return false;
		auto traceable = point->Traceable();
		if (!traceable || !dynamic_cast<const ISignalIPDUPoint*>(point.Point().get()))
			return false;
		const std::string id = traceable->ID();
		std::shared_lock lock(mutex);
		// A protected I-PDU is recognised, and so far treated like any other.
		(void)signalConfigs.find(id);
	} catch (const std::exception& e) {
		Core::Log("E2E Processor").e() << e.what();
	}
	return false;
}

} // namespace Communication::Processors
