#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>
#include <vector>

#include "Core/Environment.h"
#include "python/TestEnvironment.h"

namespace py = pybind11;

namespace {

using RuntimeServicesPython = testsupport::PythonTest;

// A Python callable given as an undo action or a task function belongs to an environment;
// where there is none it is refused at once rather than kept to fail when it is due.
TEST_F(RuntimeServicesPython, CallablesWithoutEnvironmentAreRefused) {
	Core::EnvironmentProviders::Remove(env.environment.get());
	Run(R"(
errors = []
Core = tarqo.Core
for call in (lambda: Core.Rollback("r").Push("w", lambda: None),
             lambda: Core.Rollback("r").Push("w", lambda: None, False),
             lambda: Core.Rollback.Step("w", lambda: None),
             lambda: Core.Tasks().StartTask(lambda task: 1)):
    try:
        call()
        errors.append("accepted")
    except RuntimeError as e:
        errors.append(str(e))
)");
	Core::EnvironmentProviders::Add(env.environment.get());
	EXPECT_EQ(scope["errors"].cast<std::vector<std::string>>(),
	          std::vector<std::string>(4, "No Python environment is known for the calling thread"));
}

TEST_F(RuntimeServicesPython, EnvironmentsReachPythonAsEnvironment) {
	scope["environment"] = py::cast(static_cast<Core::Environment*>(env.environment.get()),
	                                py::return_value_policy::reference);
	Run("is_environment = isinstance(environment, tarqo.Core.Environment)");
	EXPECT_TRUE(scope["is_environment"].cast<bool>());
}

} // namespace
