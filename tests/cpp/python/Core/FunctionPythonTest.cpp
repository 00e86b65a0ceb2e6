#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "Core/Rollback.h"
#include "python/TestEnvironment.h"
#include "support/LogCapture.h"

namespace py = pybind11;
using namespace py::literals;
using Core::Function;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

namespace {

struct Opaque {};

struct Slots {
	Function<unsigned char(unsigned char)> byteSlot;
	Function<void()> action;
	Function<void(int, const Opaque&)> unconvertible;
};

py::module_& Bindings() {
	return testsupport::TestModule("function_test", [](py::module_& m) {
		py::class_<Slots>(m, "Slots", py::module_local())
		    .def(py::init<>())
		    .def_readwrite("byteSlot", &Slots::byteSlot)
		    .def_readwrite("action", &Slots::action);
	});
}

class FunctionPython : public ::testing::Test {
protected:
	void SetUp() override { Bindings(); }

	py::dict Run(const char* code, py::dict scope = {}) {
		scope["slots"] = py::cast(&slots, py::return_value_policy::reference);
		py::exec(code, scope);
		return scope;
	}
	template <typename Sig>
	static Function<Sig> FromPython(const char* expression) {
		return py::cast<Function<Sig>>(py::eval(expression));
	}

	testsupport::ProvidedEnvironment env;
	testsupport::LogCapture log;
	Slots slots;
};

TEST_F(FunctionPython, AttributeRoundTrip) {
	auto scope = Run(R"(
def f(v):
    return v
slots.byteSlot = f
same = slots.byteSlot is f
import sys
before = sys.getrefcount(f)
for _ in range(1000):
    slots.byteSlot
after = sys.getrefcount(f)
try:
    slots.byteSlot = 5
    refused = False
except TypeError:
    refused = True
kept = slots.byteSlot is f
slots.byteSlot = None
emptied = slots.byteSlot is None
)");
	EXPECT_TRUE(scope["same"].cast<bool>());
	EXPECT_EQ(scope["before"].cast<int>(), scope["after"].cast<int>());
	EXPECT_TRUE(scope["refused"].cast<bool>());
	EXPECT_TRUE(scope["kept"].cast<bool>());
	EXPECT_TRUE(scope["emptied"].cast<bool>());
	EXPECT_FALSE(slots.byteSlot);
}

TEST_F(FunctionPython, NativeSlotReadFromPythonRunsTheNativeFunction) {
	slots.byteSlot = [](unsigned char v) -> unsigned char { return v * 2; };
	auto scope = Run("result = slots.byteSlot(21)");
	EXPECT_EQ(scope["result"].cast<int>(), 42);
}

TEST_F(FunctionPython, ResultConversion) {
	slots.byteSlot = FromPython<unsigned char(unsigned char)>("lambda v: v + 1");
	EXPECT_EQ(slots.byteSlot(254), 255);
	for (const char* bad : {"lambda v: 300", "lambda v: None", "lambda v: 1.0"}) {
		slots.byteSlot = FromPython<unsigned char(unsigned char)>(bad);
		EXPECT_THROW(slots.byteSlot(1), py::cast_error) << bad;
		EXPECT_EQ(env->depth.load(), 0);
	}
}

TEST_F(FunctionPython, PythonErrorsReachTheCallerOutsideTheEnvironment) {
	Run("def fail():\n    raise ValueError('nope')\nslots.action = fail");
	try {
		py::gil_scoped_release released; // the call enters the environment itself
		slots.action();
		FAIL();
	} catch (py::error_already_set& e) {
		EXPECT_TRUE(e.matches(PyExc_ValueError));
	}
	EXPECT_EQ(env->depth.load(), 0);
}

TEST_F(FunctionPython, ArgumentThatCannotBeConverted) {
	slots.unconvertible = FromPython<void(int, const Opaque&)>("lambda a, b: None");
	try {
		slots.unconvertible(1, Opaque{});
		FAIL();
	} catch (const py::cast_error& e) {
		EXPECT_EQ(std::string(e.what()).find("Unable to convert call argument '1'"), 0u) << e.what();
	}
	EXPECT_EQ(PyErr_Occurred(), nullptr);
	EXPECT_EQ(env->depth.load(), 0);
}

TEST_F(FunctionPython, RefusedEnvironment) {
	py::list calls;
	py::object callable = py::eval("lambda *a: calls.append(a) or 7", py::dict("calls"_a = calls));
	auto before = Py_REFCNT(callable.ptr());
	{
		auto action = py::cast<Function<void()>>(callable);
		auto byte = py::cast<Function<unsigned char(unsigned char)>>(callable);
		EXPECT_EQ(Py_REFCNT(callable.ptr()), before + 2);
		env->refuse = true;
		action();
		try {
			byte(1);
			FAIL();
		} catch (const std::runtime_error& e) {
			EXPECT_STREQ(e.what(), "Unable to enter Python main environment");
		}
	}
	env->refuse = false;
	EXPECT_EQ(calls.size(), 0u);
	EXPECT_EQ(log.Tagged("Function"), (std::vector<Line>(2, {Level::Debug, "Function", "Leaking Python function"})));
	EXPECT_EQ(Py_REFCNT(callable.ptr()), before + 2);
}

TEST_F(FunctionPython, CopiesShareTheEnvironmentAndReleaseInsideIt) {
	py::object callable = py::eval("lambda: None");
	auto before = Py_REFCNT(callable.ptr());
	{
		auto first = py::cast<Function<void()>>(callable);
		auto second = first;
		EXPECT_EQ(Py_REFCNT(callable.ptr()), before + 2);
		EXPECT_EQ(second.Python()->environment, first.Python()->environment);
		Function<void()> replaced = py::cast<Function<void()>>(callable);
		replaced = Function<void()>([] {}); // the displaced callable ends with the temporary
		EXPECT_EQ(Py_REFCNT(callable.ptr()), before + 2);
		py::gil_scoped_release released;
	}
	EXPECT_EQ(Py_REFCNT(callable.ptr()), before);
	EXPECT_EQ(env->depth.load(), 0);
}

TEST_F(FunctionPython, NoEnvironmentMeansNoSlot) {
	Core::EnvironmentProviders::Remove(env.environment.get());
	auto scope = Run(R"(
import threading
errors = []
def write():
    try:
        slots.action = lambda: None
    except RuntimeError as e:
        errors.append(str(e))
t = threading.Thread(target=write)
t.start()
t.join()
)");
	Core::EnvironmentProviders::Add(env.environment.get());
	EXPECT_EQ(scope["errors"].cast<std::vector<std::string>>(),
	          std::vector<std::string>{"No Python environment is known for the calling thread"});
	EXPECT_FALSE(slots.action);
}

TEST_F(FunctionPython, RollbackWithPythonSteps) {
	py::list calls;
	py::dict scope("calls"_a = calls);
	py::exec("def fail():\n    raise ValueError('undo failed')\n", scope);
	{
		Core::Rollback rollback("component start");
		rollback.Push("stop the component", py::cast<Function<void()>>(py::eval("lambda: calls.append('A')", scope)));
		rollback.Push("set started back to false", py::cast<Function<void()>>(scope["fail"]));
		rollback.Push("shut down the environment", py::cast<Function<void()>>(py::eval("lambda: calls.append('C')", scope)));
		rollback.Push("let the others in", [&] { env->refuse = false; });
		rollback.Push("flag thread shutdown", py::cast<Function<void()>>(py::eval("lambda: calls.append('D')", scope)));
		env->refuse = true;
		py::gil_scoped_release released;
	}
	EXPECT_EQ(calls.cast<std::vector<std::string>>(), (std::vector<std::string>{"C", "A"}));
	auto lines = log.Tagged("Rollback");
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0], (Line{Level::Warning, "Rollback",
	                          "Failed to flag thread shutdown while rolling back component start: Unable to enter Python main environment"}));
	EXPECT_EQ(lines[1].message.rfind("Failed to set started back to false while rolling back component start: ValueError: undo failed", 0), 0u)
	    << lines[1].message;
	EXPECT_EQ(env->depth.load(), 0);
}

} // namespace
