// The object model seen from Python, with a native application owning the resolver.
#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <atomic>
#include <thread>

#include "Core/ObjectModelSupport.h"
#include "Core/ResolverCollection.h"
#include "Core/Task.h"
#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"
#include "python/TestEnvironment.h"

namespace py = pybind11;

namespace {

// A resolver object whose configuration is a message.
class QueryObject : public Core::ResolverObject {
public:
	static std::shared_ptr<QueryObject> New() { return std::make_shared<QueryObject>(); }
	SerializeResult Serialize() const override { return {}; }
	Core::MessagePtr CloneConfiguration() const override {
		auto copy = std::make_unique<morvadelle::tarqo::rpc::Core::ObjectQuery>();
		copy->set_uri("configured");
		return copy;
	}
};

class ObjectModelPython : public testsupport::PythonTest {
protected:
	void SetUp() override {
		app = TestSupport::TestApplication::New();
		scope["app"] = py::cast(std::static_pointer_cast<Core::Application>(app));
		scope["root"] = py::cast(std::shared_ptr<Core::ResolverObject>(app->Root()));
	}

	std::shared_ptr<TestSupport::TestApplication> app;
};

TEST_F(ObjectModelPython, OwningCollectionIsFoundAndKeepsItsMembers) {
	Run(R"(
import gc
Core = tarqo.Core
assert type(app) is Core.Application and app.Resolver.Root is root
c = Core.ResolverOwningCollection.New()
c.Initialize(app, "C")
root.LinkChild(c)
member = Core.ResolverCollection.New()
member.Initialize(app, "M")
c.Add(member)
r = app.Resolver
for uri in ["/C", "C", c.URITo(True)]:
    assert r.Resolve(uri) is c, uri
assert r["/C/M"] is member and r.Query("C/M") == [member]
uuid = c.URITo(True).split("@")[1]
assert r.Resolve("@" + uuid) is c and c.URITo(True) == "C@" + uuid and len(uuid) == 36
assert r.URITo(member) == "M" and r.AbsoluteURITo(member) == "/C/M" and c.URITo() == "C"
del member
gc.collect()
found = r.Resolve("M")
assert type(found) is Core.ResolverCollection and c.Children == [found]
c.Remove(found)
del found
gc.collect()
assert c.Children == [] and r.Query("M") == []
)");
}

TEST_F(ObjectModelPython, PlainCollectionDoesNotKeepMembers) {
	Run(R"(
import gc
Core = tarqo.Core
c = Core.ResolverCollection.New()
c.Initialize(app, "Plain")
m = Core.ResolverCollection.New()
m.Initialize(app, "Member")
c.Add(m)
assert c.Children == [m] and m.Parents == [c]
del m
gc.collect()
assert c.Children == []
)");
}

TEST_F(ObjectModelPython, IdentityOfResolverObjects) {
	Run(R"(
Core = tarqo.Core
o = Core.ResolverCollection.New()
o.Initialize(app, "Name")
assert (o.ID, o.Serialized, o.ModificationTriggersDirty, o.Application is app) == ("Name", False, True, True)
hash0 = o.IDHash
try:
    o.Initialize(app, "Other")
    raise AssertionError("initialised twice")
except RuntimeError as e:
    assert str(e) == "Object with ID Name already initialized"
o.ID = "a/b"
assert o.ID == "a\\/b" and o.IDHash != hash0
try:
    o.ID = ""
    raise AssertionError("empty ID taken")
except RuntimeError as e:
    assert str(e) == "Object ID must not be empty" and o.ID == "a\\/b"
o.Serialized = True
assert o.Serialized
u = o.UUID
u.assign(Core.UUID.Nil())
assert o.UUID != Core.UUID.Nil()

given = Core.UUID()
p = Core.ResolverCollection.New()
p.Initialize(app, "P", given)
assert p.UUID == given
q = Core.ResolverCollection.New()
q.Initialize(app=app, id="Q", uuid=None)
params = Core.Serialization.CreationParameters(Core.Serialization.CreationParameters.Default())
params.ShouldBeSerialized = True
params.ModificationTriggersDirty = False
s = Core.ResolverCollection.New()
s.Initialize(app, "S", None, params)
assert s.Serialized and not s.ModificationTriggersDirty
try:
    Core.ResolverCollection.New().Initialize(app, " Name")
    raise AssertionError("bad ID taken")
except RuntimeError as e:
    assert str(e) == "Object ID must not begin with whitespace:  Name"
try:
    Core.ResolverCollection.New().Initialize(app, "X", None, None)
    raise AssertionError("None taken as parameters")
except TypeError:
    pass
)");
}

TEST_F(ObjectModelPython, ResolvingBelowAnObjectAndConfigurations) {
	auto configured = QueryObject::New();
	configured->Initialize(app.get(), "Child");
	app->Root()->LinkChild(configured);
	scope["configured"] = py::cast(std::shared_ptr<Core::ResolverObject>(configured));
	Run(R"(
Core = tarqo.Core
assert root["Child"] is configured and type(configured) is Core.ResolverObject
try:
    root["Nothing"]
    raise AssertionError("found nothing")
except RuntimeError as e:
    assert str(e) == "No objects were found which match Nothing"
a, b = configured.CloneConfiguration(), configured.CloneConfiguration()
from morvadelle.tarqo.rpc.Core import Resolver_pb2
assert isinstance(a, Resolver_pb2.ObjectQuery) and a == b and a is not b and a.URI == "configured"
a.URI = "changed"
assert configured.CloneConfiguration().URI == "configured"
assert root.CloneConfiguration() is None
)");
}

TEST_F(ObjectModelPython, NativeRaisesReachPythonHandlers) {
	Run(R"(
seen = []
root.OnLinksChanged.Add(lambda: seen.append("links"))
app.Resolver.OnDirtyFlagChanged.Add(seen.append)
)");
	auto child = TestSupport::Make(*app, "Native");
	{
		py::gil_scoped_release unlocked;
		std::thread([&] {
			app->Root()->LinkChild(child);
			app->GetResolver()->Dirty(true);
		}).join();
	}
	EXPECT_TRUE(py::eval("seen == ['links', True]", scope).cast<bool>()) << py::str(scope["seen"]).cast<std::string>();
}

TEST_F(ObjectModelPython, ObjectsStaySafeAfterTheApplicationLetsGo) {
	Run(R"(
Core = tarqo.Core
r = app.Resolver
o = Core.ResolverCollection.New()
o.Initialize(app, "O")
root.LinkChild(o)
)");
	app->DropResolver();
	Run(R"(
assert app.Resolver is None and r.Resolve("O") is o
)");
	scope["app"] = py::none();
	scope["root"] = py::none();
	app.reset();
	Run(R"(
for use in (lambda: o.ID, o.ExpectInitialized, lambda: o.URITo()):
    try:
        use()
        raise AssertionError("used after the application")
    except RuntimeError as e:
        assert str(e) == "Uninitialized object or parent application destroyed"
)");
}

} // namespace

namespace {

TEST(TaskInterfacePython, ReportsAndCancellation) {
	testsupport::ProvidedEnvironment env;
	auto task = std::make_shared<Core::Task<int>>([](Core::TaskInterface*) { return 0; });
	int changes = 0;
	auto watch = task->OnChange().Add([&](Core::Task<int>*) { ++changes; });
	py::dict scope;
	scope["tarqo"] = py::module_::import("tarqo");
	scope["t"] = py::cast(std::shared_ptr<Core::TaskInterface>(task));
	py::exec(R"(
Core = tarqo.Core
assert type(t) is Core.Task_85a6305015 and isinstance(t, Core.TaskInterface) and isinstance(t, Core.Object)
assert t.Hidden and not t.IsIndeterminate and t.Progress == 0.0
t.Progress = 0.5
assert t.Progress == 0.5
t.Progress = 0.1
assert t.Progress == 0.10000000149011612
t.SetIndeterminate()
assert t.IsIndeterminate
t.Progress = 1
assert not t.IsIndeterminate and t.Progress == 1.0
t.Status = "é".encode()
assert t.Status == "é" and not t.Hidden
t.Hidden = True
assert t.Hidden
assert t.CheckCancel() is None
try:
    Core.TaskInterface()
    raise AssertionError("made a task interface")
except TypeError as e:
    assert str(e).endswith(": No constructor defined!")
)",
	         scope);
	EXPECT_EQ(changes, 6);
	task->Cancel();
	try {
		py::exec("t.CheckCancel()", scope);
		FAIL() << "no cancellation seen";
	} catch (const py::error_already_set& e) {
		EXPECT_TRUE(e.matches(PyExc_RuntimeError));
		EXPECT_EQ(py::str(e.value()).cast<std::string>(), "Task was cancelled");
	}
}

} // namespace
