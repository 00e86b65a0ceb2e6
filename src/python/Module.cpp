// The entry point of the extension module `tarqo`.
#include "python/HostedEnvironment.h"
#include "python/ModuleFrame.h"

#include <stdexcept>

static_assert(PY_MAJOR_VERSION == 3 && PY_MINOR_VERSION == 12, "tarqo is built for CPython 3.12");

namespace {
PyModuleDef tarqoModuleDefinition{};
// Set when the program embeds its own interpreter; its environments come from the program.
bool embedded = false;
} // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit_tarqo() {
	return tq::InitExtensionModule("tarqo", &tarqoModuleDefinition, [](pybind11::module_& m) {
		if (!embedded)
			tq::EnsureHostedEnvironment();
		tq::ModuleBody(m, tq::Registrations());
	});
}

void tarqo_append_inittab() {
	embedded = true;
	if (PyImport_AppendInittab("tarqo", PyInit_tarqo) == -1)
		throw std::runtime_error("Insufficient memory to add a new module");
}
