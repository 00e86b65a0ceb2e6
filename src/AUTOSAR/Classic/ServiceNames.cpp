#include "AUTOSAR/Classic/ServiceNames.h"

using namespace std::string_view_literals;

namespace AUTOSAR::Classic {

namespace {
constexpr std::string_view UnknownModule = "UnknownModule";
constexpr std::string_view UnknownService = "UnknownService";
} // namespace

std::string_view GetModuleName(uint16_t moduleId) {
	switch (moduleId) {
#define TARQO_MODULE_NAME(id, Name) \
	case id: \
		return #Name##sv;
#include "AUTOSAR/Classic/ServiceNames.def"
	default:
		return UnknownModule;
	}
}

#define TARQO_SERVICE_TABLE(id, Name) \
	std::string_view Get##Name##ServiceName(unsigned serviceId) { \
		switch (serviceId) {
#define TARQO_SERVICE(id, text) \
	case id: \
		return text##sv;
#define TARQO_SERVICE_TABLE_END \
	default: \
		return UnknownService; \
		} \
		}
#include "AUTOSAR/Classic/ServiceNames.def"

std::string_view GetServiceName(uint16_t moduleId, unsigned serviceId) {
	switch (moduleId) {
#define TARQO_SERVICE_TABLE(id, Name) \
	case id: \
		return Get##Name##ServiceName(serviceId);
#include "AUTOSAR/Classic/ServiceNames.def"
	default:
		return UnknownService;
	}
}

namespace ServiceNames {

Counts GetCounts() {
	Counts counts;
#define TARQO_MODULE_NAME(id, Name) ++counts.modules;
#define TARQO_SERVICE_TABLE(id, Name) ++counts.tables;
#define TARQO_SERVICE(id, text) \
	++counts.entries; \
	if (std::string_view(text).find(" or ") != std::string_view::npos) \
		++counts.joined;
#include "AUTOSAR/Classic/ServiceNames.def"
	return counts;
}

} // namespace ServiceNames

} // namespace AUTOSAR::Classic
