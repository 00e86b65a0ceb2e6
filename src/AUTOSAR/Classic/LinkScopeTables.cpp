#include "AUTOSAR/Classic/LinkScopeBase.h"

#include <iterator>

namespace AUTOSAR::Classic {

LinkScopeBase::~LinkScopeBase() = default;

CddFunctions::CddFunctions() = default;
CddFunctions::CddFunctions(const CddFunctions&) = default;
CddFunctions& CddFunctions::operator=(const CddFunctions&) = default;
CddFunctions::~CddFunctions() = default;

void CddFunctions::AddFunction(const std::string& name, Core::PythonCallable function) {
	auto it = pythonFunctions.find(name);
	if (it == pythonFunctions.end()) {
		pythonFunctions.emplace(name, std::move(function));
		return;
	}
	auto old = std::exchange(it->second, std::move(function));
	// Released inside its environment by the slot that takes it over.
	if (old.environment)
		Core::Function<void()> released(std::move(old), [](_object*) {});
}

const Core::PythonCallable& CddFunctions::FindFunction(std::string_view name) const {
	auto it = pythonFunctions.find(name);
	if (it == pythonFunctions.end())
		ThrowNotFound(name);
	return it->second;
}

void CddFunctions::ThrowNotFound(std::string_view name) {
	throw std::runtime_error("Could not find " + std::string(name));
}

namespace LinkScopeMembers {

namespace {

#define TARQO_LINK_TABLE_FROM(Module, Base) constexpr Member Module##Members[] = {
#define TARQO_LINK_CALLOUT(name, ...) {#name, Kind::Callout, true},
#define TARQO_LINK_SLOT(name, ...) {#name, Kind::Slot, true},
#define TARQO_LINK_HIDDEN_SLOT(name, ...) {#name, Kind::HiddenSlot, false},
#define TARQO_LINK_PLAIN(name, ...) {#name, Kind::Plain, true},
#define TARQO_LINK_HIDDEN_PLAIN(name, ...) {#name, Kind::HiddenPlain, false},
#define TARQO_LINK_CALLBACK(name, ...) {#name, Kind::Callback, false},
#define TARQO_LINK_DATA(name, ...) {#name, Kind::Data, true},
#define TARQO_LINK_TABLE_END \
	} \
	;
#include "AUTOSAR/Classic/LinkScopeTables.def"

constexpr unsigned CountExposed(const Member* members, unsigned count) {
	unsigned exposed = 0;
	for (unsigned i = 0; i < count; ++i)
		exposed += members[i].exposed ? 1 : 0;
	return exposed;
}

} // namespace

const std::vector<Table>& Tables() {
	static const std::vector<Table> tables = {
#define TARQO_LINK_TABLE_FROM(Module, Base) \
	{#Module, Module##Members, static_cast<unsigned>(std::size(Module##Members)), \
	 CountExposed(Module##Members, static_cast<unsigned>(std::size(Module##Members)))},
#include "AUTOSAR/Classic/LinkScopeTables.def"
	};
	return tables;
}

const Table* Find(std::string_view module) {
	for (const auto& table : Tables())
		if (table.module == module)
			return &table;
	return nullptr;
}

} // namespace LinkScopeMembers

} // namespace AUTOSAR::Classic
