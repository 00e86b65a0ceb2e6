// Runs the binding tests inside one embedded CPython 3.12, with `tarqo` in its built-in table.
#include "python/ModuleFrame.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

int main(int argc, char** argv) {
	::testing::InitGoogleTest(&argc, argv);
	tarqo_append_inittab();
	pybind11::scoped_interpreter interpreter;
	return RUN_ALL_TESTS();
}
