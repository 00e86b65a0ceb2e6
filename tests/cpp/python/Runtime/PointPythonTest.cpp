// Points between Python and native code: handles that Python keeps count as consumers until
// Python lets them go (completion handlers run then, and only then); a Python read function may
// answer with a handle of any point class and the native caller gets a consumer of its own; a
// read function cannot be kept by a thread without environment.
#include "python/Casters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Callback.h"
#include "Runtime/Environment.h"
#include "Runtime/Scheduler.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalPoint.h"
#include "python/TestEnvironment.h"

namespace py = pybind11;

namespace {

using PointPython = testsupport::PythonTest;
using Runtime::Point;

Point::Consuming<Point> NewPoint() {
	return Point::Consuming<Point>(Runtime::SystemSignalPoint::New(nullptr, Runtime::Value(Core::Numeric(int64_t(7))),
	                                                               std::nullopt, true, Runtime::Timestamp()));
}

// A Python handler that keeps the handle it was given keeps the point from completing.
TEST_F(PointPython, KeptHandlesDelayCompletion) {
	Core::Callback<void(Point::Consuming<Point>)> callback;
	scope["callback"] = py::cast(&callback, py::return_value_policy::reference);
	Run(R"(
kept = []
callback.Add(lambda handle: kept.append(handle))
)");
	int completed = 0;
	std::shared_ptr<Point> point;
	{
		auto handle = NewPoint();
		point = handle.Point();
		point->AddOnDoneBeingConsumed([&] { ++completed; });
		callback(handle);
	}
	EXPECT_EQ(completed, 0);
	EXPECT_FALSE(point->IsDoneBeingConsumed());
	Run(R"(
assert type(kept[0]) is tarqo.Runtime.Point.Consuming_1edf1860a4
assert type(kept[0].Point) is tarqo.Runtime.SystemSignalPoint and kept[0].Point.PhysicalValue == 7
kept.clear()
)");
	EXPECT_EQ(completed, 1);
	EXPECT_TRUE(point->IsDoneBeingConsumed());
}

// Dropping the handle object runs the completion handlers in that deletion, when Python keeps
// the point itself; assigning an empty handle lets go the same way.
TEST_F(PointPython, DroppingOrEmptyingAHandleCompletesThePoint) {
	int completed = 0;
	auto handle = NewPoint();
	handle->AddOnDoneBeingConsumed([&] { ++completed; });
	scope["a"] = py::cast(Point::Consuming<Point>(handle));
	scope["b"] = py::cast(Point::Consuming<Point>(handle));
	handle.Reset();
	Run(R"(
p = a.Point
del a
)");
	EXPECT_EQ(completed, 0);
	Run("b.assign(tarqo.Runtime.Point.Consuming_1edf1860a4())");
	EXPECT_EQ(completed, 1);
	Run("assert b.Point is None and p.IsDoneBeingConsumed()");
}

// A Python function that makes a point (a read function) may return the handle NewPoint gives,
// of another handle class: the native caller receives the same point with a consumer lock of
// its own. Anything else is refused. (Read functions take the scheduler and the environment,
// whose classes register elsewhere; the conversion of the result is the same.)
TEST_F(PointPython, PointFunctionsAnswerWithAnyHandleClass) {
	using MakePoint = Core::Function<Point::Consuming<Point>()>;
	Run(R"(
R = tarqo.Runtime
made = []
def read():
    made.append(signal.NewPoint(1.5, 3, True, R.Timestamp(10)))
    return made[-1]
signal = R.SystemSignal.New("Value", None)
empty = lambda: R.Point.Consuming_50a4704bd5()
wrong = lambda: 5
)");
	auto signal = scope["signal"].cast<std::shared_ptr<Runtime::SystemSignal>>();
	auto handle = scope["read"].cast<MakePoint>()();
	ASSERT_TRUE(handle);
	auto point = std::dynamic_pointer_cast<Runtime::SystemSignalPoint>(handle.Point());
	ASSERT_TRUE(point);
	EXPECT_EQ(point->Traceable(), signal);
	Run("made.clear()");
	EXPECT_FALSE(point->IsDoneBeingConsumed());
	handle.Reset();
	EXPECT_TRUE(point->IsDoneBeingConsumed());

	EXPECT_FALSE(scope["empty"].cast<MakePoint>()());
	EXPECT_THROW(scope["wrong"].cast<MakePoint>()(), py::cast_error);
}

// A thread that no environment provider knows cannot leave a read function behind.
TEST_F(PointPython, ReadFunctionsNeedAnEnvironment) {
	Core::EnvironmentProviders::Remove(env.environment.get());
	Run(R"(
errors = []
try:
    tarqo.Runtime.SystemSignal.New("Value", lambda s, e: None)
except RuntimeError as e:
    errors.append(str(e))
)");
	Core::EnvironmentProviders::Add(env.environment.get());
	EXPECT_EQ(scope["errors"].cast<std::vector<std::string>>(),
	          std::vector<std::string>{"No Python environment is known for the calling thread"});
}

} // namespace
