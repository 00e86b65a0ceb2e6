#pragma once
// Names of the AUTOSAR Classic basic-software modules and of their API services, by the ids that
// error reports carry. The texts are constants of the program: every lookup returns a view into
// them, allocates nothing and may be called from any thread.

#include <cstdint>
#include <string_view>

namespace AUTOSAR::Classic {

// The module's short name, or "UnknownModule".
std::string_view GetModuleName(uint16_t moduleId);
// The API name of the module's service, or "UnknownService".
// Service ids are 8-bit; any wider value names no service.
std::string_view GetServiceName(uint16_t moduleId, unsigned serviceId);

// One lookup per module with a service table: Get<Module>ServiceName.
#define TARQO_SERVICE_TABLE(id, Name) std::string_view Get##Name##ServiceName(unsigned serviceId);
#include "AUTOSAR/Classic/ServiceNames.def"

namespace ServiceNames {

// Sizes of the tables, for their users' checks.
struct Counts {
	unsigned modules = 0;
	unsigned tables = 0;
	unsigned entries = 0;
	unsigned joined = 0; // entries naming several APIs
};
Counts GetCounts();

} // namespace ServiceNames

} // namespace AUTOSAR::Classic
