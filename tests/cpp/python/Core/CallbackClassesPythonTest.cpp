// The callback classes, named tables and point ring buffer of tarqo.Core, driven from Python in
// the embedded interpreter with real points, consuming handles and natively filled tables.
#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/Lookup.h"
#include "Core/RingBuffer.h"
#include "Core/Task.h"
#include "Runtime/Point.h"
#include "python/TestEnvironment.h"
#include "support/LogCapture.h"

namespace py = pybind11;
using namespace py::literals;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

namespace {

struct TestPoint : Runtime::Point {
	TestPoint() : Point(Direction::Receive, {}, nullptr) {}
};
using Consuming = Runtime::Point::Consuming<Runtime::Point>;

// Points, their consuming handles and tasks have no Python classes of their own yet: the test
// gives them stand-ins, unless the module registered them.
py::module_& Stand_ins() {
	return testsupport::TestModule("callback_classes_test", [](py::module_& m) {
		if (!py::detail::get_type_info(typeid(Core::Task<void>)))
			py::class_<Core::Task<void>, std::shared_ptr<Core::Task<void>>>(m, "Task", py::module_local());
		if (!py::detail::get_type_info(typeid(Runtime::Point)))
			py::class_<Runtime::Point, std::shared_ptr<Runtime::Point>>(m, "Point", py::module_local());
		if (!py::detail::get_type_info(typeid(Consuming)))
			py::class_<Consuming>(m, "Consuming", py::module_local());
	});
}

class CallbackClasses : public testsupport::PythonTest {
protected:
	CallbackClasses() { Stand_ins(); }

	testsupport::LogCapture log;
};

// Python handlers a1 (environment A), b1 (B), a2 (A), b2 (B): the end of A takes a1 and a2 out,
// releasing them inside A, and leaves b1, b2 in order.
TEST_F(CallbackClasses, EndingEnvironmentReleasesItsHandlersInside) {
	using Void = Core::Callback<void()>;
	auto cb = std::make_shared<Void>();
	auto a = std::make_shared<testsupport::TestEnvironment>("A");
	auto b = std::make_shared<testsupport::TestEnvironment>("B");
	testsupport::TestEnvironment* aSeen = a.get();
	scope["depth_of_a"] = py::cpp_function([aSeen] { return aSeen->depth.load(); });
	Run(R"(
order, released = [], []
class Handler:
    def __init__(self, name):
        self.name = name
    def __call__(self):
        order.append(self.name)
    def __del__(self):
        released.append((self.name, depth_of_a()))
)");
	for (auto [name, environment] : {std::pair{"a1", a}, {"b1", b}, {"a2", a}, {"b2", b}})
		cb->AddPython(environment, scope["Handler"](name).release().ptr(), &Void::InvokePython);
	(*cb)();
	a.reset();
	scope["depth_of_a"] = py::cpp_function([] { return -1; });
	(*cb)();
	EXPECT_TRUE(py::object(scope["order"]).equal(py::eval("['a1', 'b1', 'a2', 'b2', 'b1', 'b2']")));
	// Released inside A: its depth was raised while the references went.
	EXPECT_TRUE(py::object(scope["released"]).equal(py::eval("[('a1', 1), ('a2', 1)]")))
	    << py::str(scope["released"]).cast<std::string>();
	EXPECT_EQ(cb->Count(), 2u);

	// A callback destroyed before its environment leaves nothing for the environment's end.
	auto c = std::make_shared<testsupport::TestEnvironment>("C");
	auto other = std::make_unique<Void>();
	other->AddPython(c, scope["Handler"]("c1").release().ptr(), &Void::InvokePython);
	other.reset();
	int live = 0;
	c->OnDestroyed().ForEachNative([&](auto&) { ++live; });
	EXPECT_EQ(live, 0);
	c.reset();

	// Handlers of an environment that refused entry at its end are leaked, one line each, when
	// the callback goes, and their objects are not touched.
	py::object kept = scope["Handler"]("b");
	auto refusing = std::make_shared<testsupport::TestEnvironment>("D");
	for (int i = 0; i < 2; ++i)
		cb->AddPython(refusing, kept.inc_ref().ptr(), &Void::InvokePython);
	auto count = Py_REFCNT(kept.ptr());
	refusing->refuse = true;
	refusing.reset();
	cb.reset();
	EXPECT_EQ(Py_REFCNT(kept.ptr()), count);
	EXPECT_EQ(log.Tagged("Callback"), (std::vector<Line>(2, {Level::Debug, "Callback", "Leaking Python callback"})));
	Run("released.clear()");
	b.reset();
}

// Each Python handler gets a handle of its own, which keeps the point in consumption for as long
// as the handler keeps it.
TEST_F(CallbackClasses, ConsumingHandlesReachEveryHandler) {
	auto point = std::make_shared<TestPoint>();
	bool done = false;
	scope["c"] = py::cast(Consuming(point));
	point->AddOnDoneBeingConsumed([&] { done = true; });
	Run(R"(
cb = tarqo.Core.Callback_66dc7ed174()
got = []
cb.Add(got.append)
cb.Add(got.append)
cb(c)
same = got[0] is not got[1] and c not in got
try:
    cb(None)
except TypeError:
    refused = True
del c
)");
	EXPECT_TRUE(scope["same"].cast<bool>());
	EXPECT_TRUE(scope["refused"].cast<bool>());
	EXPECT_FALSE(done);
	Run("got.clear()");
	EXPECT_TRUE(done);
}

// A null task pointer reaches Python handlers as None.
TEST_F(CallbackClasses, NullTaskReachesHandlersAsNone) {
	Run(R"(
cb = tarqo.Core.Callback_f398882b00()
got = []
cb.Add(lambda *a: got.append(a))
cb(None)
)");
	EXPECT_TRUE(py::object(scope["got"]).equal(py::eval("[(None,)]")));
}

// The counters of a three-slot buffer, with points made natively and pushed from Python.
TEST_F(CallbackClasses, RingBufferOfPoints) {
	py::list points;
	std::vector<std::weak_ptr<Runtime::Point>> watched;
	for (int i = 0; i < 4; ++i) {
		auto p = std::make_shared<TestPoint>();
		watched.push_back(p);
		points.append(py::cast(std::shared_ptr<Runtime::Point>(p)));
	}
	scope["points"] = points;
	Run(R"(
a, b, c, d = points
Ring = tarqo.Core.RingBuffer_ec04ab975d
r = Ring(3)
def state(ring):
    return (ring.Size(), ring.Position(), ring.Empty(), ring.Full())
checks = []
def check(got, expected):
    checks.append((got, expected))
for p in (a, b, c, d):
    r.Push(p)
check(state(r), (3, 1, False, True))
check((r.Front() is b, r.Back() is d, list(r) == [b, c, d]), (True, True, True))
try:
    r[3]
except IndexError:
    check("IndexError", "IndexError")
r.BackErase(1)
check((state(r), list(r) == [b, c]), ((2, 0, False, False), True))
r.Push(None, 1)
r.Push(a, 0)
check((r.Back(), r.Size()), (None, 3))
try:
    r.Push(a, 2)
except ValueError:
    check("ValueError", "ValueError")
r.FrontErase(1)
check((state(r), r.Front() is c), ((2, 1, False, False), True))
check((r.CopyToAndErase(a, 5), state(r)), (2, (0, 1, True, False)))
r.Push(d)
check((r.Position(), r.CopyTo(None, 9), r.Size()), (2, 1, 1))
r.Push(a)
r.Resize(5)
check((state(r), list(r) == [d, a], r.MaxSize()), ((2, 2, False, False), True, 5))
copy = Ring(r)
check((copy.assign(r) is copy, list(copy) == [d, a]), (True, True))
r.Resize(1)
check((state(r), list(r) == [a]), ((1, 0, False, True), True))
r.Resize(0)
check((state(r), r.MaxSize()), ((0, 0, True, True), 0))
r.Push(a)
check(state(r), (0, 0, True, True))
for bad in (-1, 1.5):
    try:
        r[bad]
    except TypeError:
        check("TypeError", "TypeError")
del copy, r
)");
	for (auto item : py::list(scope["checks"]))
		EXPECT_TRUE(item[py::int_(0)].equal(item[py::int_(1)])) << py::str(item).cast<std::string>();
	EXPECT_EQ(py::len(scope["checks"]), 16u);
	scope.clear();
	points = py::list();
	for (const auto& w : watched)
		EXPECT_TRUE(w.expired());
}

// Tables that native code filled: a Python callable comes back as itself, a native function as a
// new callable that checks its arguments and never lets the function read past what it was given.
TEST_F(CallbackClasses, NativelyFilledTables) {
	using Counter = Core::Function<void(unsigned short, unsigned char, unsigned char)>;
	using Hook = Core::Function<unsigned char(unsigned short, unsigned char, unsigned char, unsigned char)>;
	using Indication = Core::Function<void(unsigned char, unsigned short, unsigned char, const unsigned char*,
	                                       const unsigned char*, unsigned short)>;
	auto counters = std::make_shared<Core::Lookup<Counter>>();
	auto hooks = std::make_shared<Core::Lookup<Hook>>();
	auto indications = std::make_shared<Core::Lookup<Indication>>();
	auto events = std::make_shared<Core::Lookup<Core::Callback<void()>>>();
	py::object stored = py::eval("lambda *a: None");
	*(*counters)["python"] = stored.cast<Counter>();
	*(*hooks)["native"] = Hook([](unsigned short a, unsigned char b, unsigned char c, unsigned char d) {
		return static_cast<unsigned char>(a + b + c + d);
	});
	std::vector<int> seen;
	*(*indications)["native"] = Indication([&](unsigned char, unsigned short, unsigned char, const unsigned char* address,
	                                           const unsigned char* data, unsigned short length) {
		seen = {address[0], address[5], data[0], data[length ? length - 1 : 0], data[65535]};
	});
	scope["counters"] = py::cast(counters);
	scope["hooks"] = py::cast(hooks);
	scope["indications"] = py::cast(indications);
	scope["stored"] = stored;
	scope["events"] = py::cast(events);
	auto held = Py_REFCNT(stored.ptr());
	Run(R"(
same = counters["python"] is stored and counters["python"] is stored
hook = hooks["native"]
total = hook(1, 2, 3, 4)
refused = []
for bad in ((1, 256, 0, 0), (1, -1, 0, 0), (1, 1.0, 0, 0), (65536, 0, 0, 0)):
    try:
        hook(*bad)
    except TypeError:
        refused.append(bad)
indications["native"](1, 0x800, 0, 0xAA, 0x55, 65535)
try:
    indications["native"](1, 0x800, 0, 256, 0, 1)
except TypeError:
    refused.append("pointer byte")
counters.Erase("python")
hooks.Erase("native")
after_erase = hook(1, 1, 1, 1)
raised = []
events["x"].Add(lambda: raised.append("x"))
)");
	(*(*events)["x"])();
	EXPECT_EQ(py::len(scope["raised"]), 1u);
	EXPECT_TRUE(scope["same"].cast<bool>());
	EXPECT_EQ(scope["total"].cast<int>(), 10);
	EXPECT_EQ(py::len(scope["refused"]), 5u);
	EXPECT_EQ(seen, (std::vector<int>{0xAA, 0, 0x55, 0, 0}));
	EXPECT_EQ(scope["after_erase"].cast<int>(), 4);
	EXPECT_EQ(Py_REFCNT(stored.ptr()), held - 1); // the erased slot gave its reference back
}

int ThreadStates() {
	int count = 0;
	for (auto* state = PyInterpreterState_ThreadHead(PyInterpreterState_Main()); state; state = PyThreadState_Next(state))
		++count;
	return count;
}

// A native thread that raises into Python keeps one thread state while it runs, and gives it back
// when it ends.
TEST_F(CallbackClasses, NativeThreadKeepsOneThreadState) {
	auto cb = std::make_shared<Core::Callback<void(int)>>();
	int before = ThreadStates(), most = 0, calls = 0;
	std::set<uint64_t> used;
	Core::AddPythonHandler(*cb, py::cpp_function([&](int) {
		++calls;
		most = std::max(most, ThreadStates());
		used.insert(PyThreadState_GetID(PyThreadState_Get()));
	}));
	{
		py::gil_scoped_release released;
		std::thread([&] {
			for (int i = 0; i < 100; ++i)
				(*cb)(i);
		}).join();
	}
	EXPECT_EQ(calls, 100);
	EXPECT_EQ(used.size(), 1u);
	EXPECT_EQ(most, before + 1);
	EXPECT_EQ(ThreadStates(), before);
}

} // namespace
