#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <chrono>
#include <thread>

#include "Core/ScheduledTask.h"
#include "python/TestEnvironment.h"

namespace py = pybind11;
using Core::ScheduledTask;
using Core::Task;
using Core::TaskInterface;

namespace {

// A Python result outlives the run in the scheduled task; whichever thread drops the scheduled
// task last, the result is released with the interpreter held.
TEST(TaskPython, PythonResultReleasedWithTheInterpreterHeld) {
	testsupport::ProvidedEnvironment env;
	py::dict scope;
	py::exec("import weakref\nclass Result:\n    pass\n", scope);
	auto make = py::cast<Core::Function<py::object()>>(scope["Result"]);
	auto scheduled = ScheduledTask<py::object>::Create(
	    nullptr, std::make_shared<Task<py::object>>([make](TaskInterface*) { return make(); }));
	py::object alive = scope["weakref"].attr("ref")(scheduled->Get()); // Get lets the worker in
	EXPECT_FALSE(alive().is_none());
	{
		py::gil_scoped_release released;
		std::thread([s = std::move(scheduled)]() mutable { s.reset(); }).join();
	}
	for (int i = 0; i < 1000 && !alive().is_none(); ++i) {
		py::gil_scoped_release released;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	EXPECT_TRUE(alive().is_none());
	EXPECT_EQ(env->depth.load(), 0);
}

} // namespace
