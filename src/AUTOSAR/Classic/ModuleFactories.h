#pragma once
// How an ECU instance creates its modules: one factory per row of ModuleFactories.def. A module
// that is part of the program defines its row's function (a strong definition of
// AUTOSAR::Classic::BSWFactories::<Module>), which the linker prefers to the empty default.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace AUTOSAR::Classic {

class BSW;
class ECUConfiguration;

struct BSWFactory {
	// Creates the module; `index` is the driver instance index (0 for a single module).
	std::shared_ptr<BSW> (*create)(const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t index) = nullptr;
	// Whether a module of the list is of the row's class.
	bool (*is)(const BSW& module) = nullptr;
};

namespace BSWFactories {

#define TARQO_SINGLE_BSW(Module, field) BSWFactory Module();
#define TARQO_DRIVER_BSW(Module, field) BSWFactory Module();
#include "AUTOSAR/Classic/ModuleFactories.def"
#undef TARQO_SINGLE_BSW
#undef TARQO_DRIVER_BSW

enum Row : std::size_t {
#define TARQO_SINGLE_BSW(Module, field) Module##Row,
#define TARQO_DRIVER_BSW(Module, field) Module##Row,
#include "AUTOSAR/Classic/ModuleFactories.def"
#undef TARQO_SINGLE_BSW
#undef TARQO_DRIVER_BSW
	RowCount
};

using Table = std::array<BSWFactory, RowCount>;

// The factories of the program, in row order.
Table Default();

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
