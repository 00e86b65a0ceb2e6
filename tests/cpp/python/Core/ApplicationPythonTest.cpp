// The application and its modules seen from Python, with test modules in place of the areas.
#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <vector>

#include "Core/ModuleSupport.h"
#include "python/TestEnvironment.h"

namespace {

class ApplicationPython : public testsupport::PythonTest {
protected:
	TestSupport::TestCreators creators{{"RPC", "Scripting", "Exporter", "Broken"}};
	Core::ModuleCreator::ScopedRegistry registry{creators.List()};
};

TEST_F(ApplicationPython, ModulesReachPythonAndUnload) {
	creators.failing = "Broken";
	Run(R"(
Core = tarqo.Core
app = Core.Application.New()
app.Initialize(False)
manager = app.ModuleManager
rpc = manager.GetModuleIfLoaded("RPC")
assert type(rpc) is Core.Module and isinstance(rpc, Core.ResolverObject) and rpc.ID == "RPC"
assert sorted(manager.LoadedModules) == ["RPC", "Scripting"]
assert app.Resolver.Resolve("/RPC") is rpc
# A module of another class than the area's is not shown as that area's module.
assert app.RPC is None and app.Scripting is None

assert manager.GetModuleIfLoaded("Exporter") is None
exporter = manager.GetModule("Exporter")
assert manager.GetModule("Exporter") is exporter and manager.GetModuleIfLoaded("Exporter") is exporter
assert manager.GetModule("Broken") is None and manager.GetModule("Unknown") is None

rpc.Unload(app)
assert manager.GetModuleIfLoaded("RPC") is rpc
# The application is passed by position only, and never as None.
for call in (lambda: rpc.Unload(app=app), lambda: rpc.Unload(None)):
    try:
        call()
        raise AssertionError("accepted")
    except TypeError:
        pass
app.Free()
assert app.ModuleManager is None and manager.GetModuleIfLoaded("RPC") is None
)");
	const std::vector<std::string> unloads = [&] {
		std::vector<std::string> found;
		for (const auto& event : creators.journal.Events())
			if (event.rfind("unload", 0) == 0)
				found.push_back(event);
		return found;
	}();
	EXPECT_EQ(unloads, (std::vector<std::string>{"unload RPC", "unload Exporter", "unload Scripting", "unload RPC"}));
}

TEST_F(ApplicationPython, ResetKeepsModulesAndReplacesTheResolver) {
	Run(R"(
Core = tarqo.Core
app = Core.Application.New()
app.Initialize(True)
assert sorted(app.ModuleManager.LoadedModules) == ["Broken", "Exporter", "RPC", "Scripting"]
resolver, statistics = app.Resolver, app.Statistics
app.Reset()
assert app.Resolver is not resolver and app.Statistics is not statistics
assert sorted(app.ModuleManager.LoadedModules) == ["Broken", "Exporter", "RPC", "Scripting"]
assert app.Resolver.Resolve("/Exporter") is app.ModuleManager.GetModuleIfLoaded("Exporter")
assert resolver.Root is not None  # the old resolver stays usable for who holds it
app.Free()
)");
}

} // namespace
