#include "python/Core/CallbackBinding.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "python/TestEnvironment.h"
#include "support/LogCapture.h"

namespace py = pybind11;
using namespace py::literals;
using Core::Callback;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

namespace {

struct Payload {
	int value = 0;
};
struct Unbound {};

// A public class reports itself for its implementation; a class nobody registered falls back
// to the declared class.
struct Node : Core::Object {};
struct Frame : Node {
	const std::type_info& GetTypeInfo() const override { return typeid(Frame); }
	const void* GetMostDerived() const override { return static_cast<const Frame*>(this); }
};
struct FrameImpl : Frame {};
struct Unregistered : Node {
	const std::type_info& GetTypeInfo() const override { return typeid(Unregistered); }
};
using Objects = Callback<void(const std::shared_ptr<Node>&, Node*)>;

using IntCallback = Callback<void(int)>;
using StringCallback = Callback<void(const std::string&)>;
using Conversions = Callback<void(unsigned char, unsigned int, unsigned long, std::optional<unsigned short>,
                                  std::optional<unsigned short>, std::chrono::duration<long, std::milli>,
                                  std::chrono::duration<long, std::milli>, const std::shared_ptr<Payload>&,
                                  const std::shared_ptr<Payload>&, Payload*)>;
using WithUnbound = Callback<void(int, const Unbound&)>;

py::module_& Bindings() {
	return testsupport::TestModule("callback_test", [](py::module_& m) {
		Core::CallbackBinding<void(int)>::Bind(m, "IntCallback", true, py::module_local());
		Core::CallbackBinding<void(const std::string&)>::Bind(m, "StringCallback", false, py::module_local());
		py::class_<Payload, std::shared_ptr<Payload>>(m, "Payload", py::module_local()).def(py::init<>());
		py::class_<Node, std::shared_ptr<Node>>(m, "Node", py::module_local());
		py::class_<Frame, Node, std::shared_ptr<Frame>>(m, "Frame", py::module_local());
	});
}

class CallbackPython : public ::testing::Test {
protected:
	void SetUp() override { Bindings(); }

	// Runs Python code with `cb` bound to the given callback.
	template <typename Sig>
	py::dict Run(const std::shared_ptr<Callback<Sig>>& cb, const char* code, py::dict scope = {}) {
		scope["cb"] = py::cast(cb);
		scope["m"] = Bindings();
		py::exec(code, scope);
		return scope;
	}

	testsupport::ProvidedEnvironment env;
	testsupport::LogCapture log;
};

TEST_F(CallbackPython, FailingNativeHandlerDoesNotStopTheOthers) {
	auto cb = std::make_shared<IntCallback>();
	std::vector<std::string> calls;
	auto owner = std::make_unique<Core::CallbackOwner>();
	owner->Register(*cb, [&](int v) { calls.push_back("n1:" + std::to_string(v)); });
	owner->Register(*cb, [&](int) {
		calls.push_back("n2");
		throw std::runtime_error("x");
	});
	owner->Register(*cb, [&](int v) { calls.push_back("n3:" + std::to_string(v)); });
	py::dict scope;
	scope["record"] = py::cpp_function([&](int v) { calls.push_back("py:" + std::to_string(v)); });
	Run(cb, "cb.Add(record)", scope);

	(*cb)(5);
	EXPECT_EQ(calls, (std::vector<std::string>{"n1:5", "n2", "n3:5", "py:5"}));
	EXPECT_EQ(log.Tagged("Callback"), (std::vector<Line>{{Level::Error, "Callback", "Callback failed: x"}}));

	owner.reset();
	EXPECT_EQ(cb->Count(), 4u);
	calls.clear();
	(*cb)(6);
	EXPECT_EQ(calls, std::vector<std::string>{"py:6"});
	EXPECT_EQ(cb->Count(), 1u);
}

TEST_F(CallbackPython, PythonHandlersFailIndividually) {
	auto cb = std::make_shared<IntCallback>();
	auto scope = Run(cb, R"(
seen = []
def bad(v):
    raise ValueError("boom")
cb.Add(bad)
cb.Add(seen.append)
cb(3)
)");
	EXPECT_EQ(scope["seen"].cast<std::vector<int>>(), std::vector<int>{3});
	auto lines = log.Tagged("Callback");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].level, Level::Error);
	EXPECT_EQ(lines[0].message.rfind("Callback failed in environment Python main environment: ValueError: boom", 0), 0u);
	EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(CallbackPython, AddRemoveAndText) {
	auto cb = std::make_shared<IntCallback>();
	auto scope = Run(cb, R"(
calls = []
def f(v):
    calls.append(('f', v))
class K:
    def m(self, v):
        calls.append(('m', v))
k = K()
texts = [str(cb)]
cb.Add(f)
cb.Add(f)
cb.Add(k.m)
cb.Remove(k.m)          # a bound method fetched anew is another object
texts.append(str(cb))
cb(1)
cb.Remove(f)            # only the first of the two
cb.Remove(lambda v: v)  # not registered: no error
texts.append(str(cb))
cb(2)
def once(v):
    calls.append(('once', v))
    cb.Remove(once)     # a handler may remove itself while it runs
cb.Add(once)
cb(3)
cb(4)
)");
	EXPECT_EQ(scope["texts"].cast<std::vector<std::string>>(),
	          (std::vector<std::string>{"Callback, 0 registered", "Callback, 3 registered", "Callback, 2 registered"}));
	auto expected = py::eval("[('f', 1), ('f', 1), ('m', 1), ('f', 2), ('m', 2), ('f', 3), ('m', 3), ('once', 3), ('f', 4), ('m', 4)]");
	EXPECT_TRUE(py::object(scope["calls"]).equal(expected)) << py::str(scope["calls"]).cast<std::string>();
}

TEST_F(CallbackPython, ThreadWithoutOwnEnvironment) {
	auto cb = std::make_shared<IntCallback>();
	const char* code = R"(
import threading
errors = []
def add():
    try:
        cb.Add(errors.append)
    except RuntimeError as e:
        errors.append(str(e))
t = threading.Thread(target=add)
t.start()
t.join()
)";
	// A thread of the main interpreter binds the main environment.
	Run(cb, code);
	EXPECT_EQ(cb->Count(), 1u);
	// With no environment at all the call fails instead of dropping the handler.
	Core::EnvironmentProviders::Remove(env.environment.get());
	auto scope = Run(cb, code);
	Core::EnvironmentProviders::Add(env.environment.get());
	EXPECT_EQ(cb->Count(), 1u);
	EXPECT_EQ(scope["errors"].cast<std::vector<std::string>>(),
	          std::vector<std::string>{"No Python environment is known for the calling thread"});
}

TEST_F(CallbackPython, EndingEnvironmentTakesItsHandlersAlong) {
	auto cb = std::make_unique<IntCallback>();
	py::object f = py::eval("lambda v: None");
	auto before = Py_REFCNT(f.ptr());
	auto script = std::make_shared<testsupport::TestEnvironment>("script");
	for (int i = 0; i < 2; ++i)
		cb->AddPython(script, f.inc_ref().ptr(), &IntCallback::InvokePython);
	Core::AddPythonHandler(*cb, f);
	EXPECT_EQ(cb->Count(), 3u);
	script.reset();
	EXPECT_EQ(cb->Count(), 1u);
	EXPECT_EQ(Py_REFCNT(f.ptr()), before + 1);

	// An environment that cannot be entered when it ends leaves its handlers; they are leaked,
	// one line each, when the callback goes.
	auto refusing = std::make_shared<testsupport::TestEnvironment>("script");
	for (int i = 0; i < 2; ++i)
		cb->AddPython(refusing, f.inc_ref().ptr(), &IntCallback::InvokePython);
	refusing->refuse = true;
	refusing.reset();
	EXPECT_EQ(cb->Count(), 3u);
	(*cb)(1); // the ended environment's handlers are skipped silently
	cb.reset();
	EXPECT_EQ(log.Tagged("Callback"), (std::vector<Line>(2, {Level::Debug, "Callback", "Leaking Python callback"})));
	EXPECT_EQ(Py_REFCNT(f.ptr()), before + 2);
}

TEST_F(CallbackPython, DestroyedWhileEnvironmentRefusesEntry) {
	auto cb = std::make_unique<IntCallback>();
	py::object f = py::eval("lambda v: None");
	auto before = Py_REFCNT(f.ptr());
	Core::AddPythonHandler(*cb, f);
	Core::AddPythonHandler(*cb, f);
	env->refuse = true;
	(*cb)(1);
	cb.reset();
	env->refuse = false;
	EXPECT_EQ(log.Tagged("Callback"), (std::vector<Line>(2, {Level::Debug, "Callback", "Leaking Python callback"})));
	EXPECT_EQ(Py_REFCNT(f.ptr()), before + 2);
}

TEST_F(CallbackPython, ArgumentConversions) {
	auto cb = std::make_shared<Conversions>();
	auto held = std::make_shared<Payload>();
	py::object heldObject = py::cast(held);
	py::list got;
	Core::AddPythonHandler(*cb, py::eval("lambda *a: got.extend(a)", py::dict("got"_a = got)));
	Payload plain;
	(*cb)(255, 4294967295u, 18446744073709551615ul, std::nullopt, 0, std::chrono::milliseconds(90061001),
	      std::chrono::milliseconds(-1), held, nullptr, &plain);
	ASSERT_EQ(got.size(), 10u) << ::testing::PrintToString(log.Lines());
	auto expected = py::eval(
	    "[255, 4294967295, 18446744073709551615, None, 0, datetime.timedelta(days=1, seconds=3661, microseconds=1000), "
	    "datetime.timedelta(milliseconds=-1), None, None, None]",
	    py::dict("datetime"_a = py::module_::import("datetime")));
	for (size_t i : {0, 1, 2, 3, 4, 5, 6})
		EXPECT_TRUE(py::object(got[i]).equal(py::object(expected[py::int_(i)]))) << i << ": " << py::str(got[i]).cast<std::string>();
	EXPECT_TRUE(py::object(got[7]).is(heldObject)); // the live wrapper is handed over
	EXPECT_TRUE(got[8].is_none());
	EXPECT_EQ(got[9].cast<Payload*>(), &plain); // a plain pointer is referred to, not copied
}

TEST_F(CallbackPython, ObjectsArriveAsTheClassTheyReport) {
	auto cb = std::make_shared<Objects>();
	py::list got;
	Core::AddPythonHandler(*cb, py::eval("lambda *a: got.extend(type(x).__name__ for x in a)", py::dict("got"_a = got)));
	auto frame = std::make_shared<FrameImpl>();
	auto other = std::make_shared<Unregistered>();
	(*cb)(frame, other.get());
	(*cb)(other, nullptr);
	EXPECT_EQ(got.cast<std::vector<std::string>>(), (std::vector<std::string>{"Frame", "Node", "Node", "NoneType"}));

	py::object held = py::cast(std::shared_ptr<Node>(frame));
	py::list same;
	Core::AddPythonHandler(*cb, py::eval("lambda a, b: same.append(a is held)", py::dict("same"_a = same, "held"_a = held)));
	(*cb)(frame, nullptr);
	EXPECT_TRUE(py::object(same[0]).cast<bool>());
}

TEST_F(CallbackPython, FailedConversionsFailOnlyThePythonHandler) {
	auto unbound = std::make_shared<WithUnbound>();
	int native = 0;
	auto handle = unbound->Add([&](int, const Unbound&) { ++native; });
	py::list calls;
	Core::AddPythonHandler(*unbound, calls.attr("append"));
	(*unbound)(1, Unbound{});
	EXPECT_EQ(native, 1);
	EXPECT_EQ(calls.size(), 0u);
	EXPECT_EQ(PyErr_Occurred(), nullptr);

	auto strings = std::make_shared<StringCallback>();
	std::string received;
	auto h = strings->Add([&](const std::string& s) { received = s; });
	Core::AddPythonHandler(*strings, calls.attr("append"));
	(*strings)("bad \xff byte");
	EXPECT_EQ(received, "bad \xff byte");
	EXPECT_EQ(calls.size(), 0u);
	EXPECT_EQ(PyErr_Occurred(), nullptr);

	auto lines = log.Tagged("Callback");
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[0].message,
	          "Callback failed in environment Python main environment: Unable to convert call argument '1' to Python "
	          "object (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile in debug mode for details)");
	EXPECT_EQ(lines[1].message.rfind("Callback failed in environment Python main environment: UnicodeDecodeError", 0), 0u)
	    << lines[1].message;
}

TEST_F(CallbackPython, NativeThreadRaisesIntoPython) {
	auto cb = std::make_shared<IntCallback>();
	auto scope = Run(cb, "seen = []\ncb.Add(seen.append)");
	{
		py::gil_scoped_release released;
		std::thread([&] {
			for (int i = 0; i < 100; ++i)
				(*cb)(i);
		}).join();
	}
	EXPECT_EQ(scope["seen"].cast<std::vector<int>>().size(), 100u);
	EXPECT_EQ(env->depth.load(), 0);
}

// A native thread raises while a Python thread keeps adding and removing handlers; nothing may
// deadlock, and every raise reaches the handler that stays registered throughout.
TEST_F(CallbackPython, RaisesWhileHandlersComeAndGo) {
	constexpr int raises = 100000;
	auto cb = std::make_shared<IntCallback>();
	auto scope = Run(cb, R"(
import sys, threading, time
count = [0]
def steady(v):
    count[0] += 1
cb.Add(steady)
stop = threading.Event()
churned = [0]
def churn():
    def extra(v):
        pass
    while not stop.is_set():
        cb.Add(extra)
        cb.Remove(extra)
        churned[0] += 1
        time.sleep(0)
previous = sys.getswitchinterval()
sys.setswitchinterval(1e-6)
worker = threading.Thread(target=churn)
worker.start()
)");
	auto start = std::chrono::steady_clock::now();
	{
		py::gil_scoped_release released;
		std::thread([&] {
			for (int i = 0; i < raises; ++i)
				(*cb)(i);
		}).join();
	}
	auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	py::exec("stop.set()\nworker.join()\nsys.setswitchinterval(previous)", scope);
	EXPECT_EQ(scope["count"][py::int_(0)].cast<int>(), raises);
	EXPECT_GT(scope["churned"][py::int_(0)].cast<int>(), 0);
	EXPECT_EQ(cb->Count(), 1u);
	std::printf("%d raises with a Python handler while handlers churned: %.2f s\n", raises, elapsed);
}

} // namespace
