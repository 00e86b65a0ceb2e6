#pragma once

#include "AUTOSAR/Module.h"

namespace AUTOSAR {

class ModuleImpl : public Module {
public:
	ModuleImpl() = default;

	SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Core::Task<LoadResult>> NewLoadARXMLTask(std::string_view path, bool serialized,
	                                                         bool namespaced) override;
	std::shared_ptr<Core::ScheduledTask<LoadResult>> LoadARXML(std::string_view path, bool serialized,
	                                                           bool namespaced) override;
};

} // namespace AUTOSAR
