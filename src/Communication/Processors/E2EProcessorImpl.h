#pragma once

#include "Communication/Processors/E2EProcessor.h"

#include <shared_mutex>
#include <unordered_map>

namespace Communication::Processors {

class E2EProcessorImpl final : public E2EProcessor {
public:
	using Table = std::unordered_map<std::string, std::shared_ptr<TransformationTechnologyConfig_EndToEnd>>;

	SerializeResult Serialize() const override { return {}; }
	void AddSignal(const std::string& name, std::shared_ptr<TransformationTechnologyConfig_EndToEnd> config) override;
	bool SubmitPoint(const Consuming& point) override;

	// A copy of the table.
	Table SignalConfigs() const;

protected:
	void ComponentStop() override;

private:
	mutable std::shared_mutex mutex;
	Table signalConfigs;
};

} // namespace Communication::Processors
