// Python class names in the resolver service's type descriptions.
#include "python/Casters.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include "Core/ObjectModelSupport.h"
#include "Core/ResolverCollection.h"
#include "Core/ResolverService.h"
#include "python/TestEnvironment.h"

namespace py = pybind11;
namespace rpc = morvadelle::tarqo::rpc::Core;

namespace {

TEST(ResolverServicePython, NamesThePythonClassOfTheObject) {
	testsupport::ProvidedEnvironment env;
	py::module_::import("tarqo");
	auto app = TestSupport::TestApplication::New();
	auto plain = TestSupport::Make(*app, "Plain", app->Root());
	auto collection = Core::ResolverCollection::New();
	collection->Initialize(app.get(), "Collection");
	app->Root()->LinkChild(collection);
	Core::ResolverService service(app.get());

	auto describe = [&](const char* uri, bool python) {
		rpc::ObjectQuery query;
		query.set_uri(uri);
		query.set_getpythontype(python);
		rpc::ObjectInfo info;
		EXPECT_TRUE(service.Resolve(nullptr, &query, &info).ok());
		return info.type();
	};
	EXPECT_EQ(describe("Collection", true).typestring(), "tarqo.Core.ResolverCollection");
	EXPECT_EQ(describe("Collection", false).knowntype(), rpc::CoreResolverObject);
	EXPECT_EQ(describe("Plain", true).knowntype(), rpc::CoreResolverObject);
	EXPECT_EQ(env->depth, 0);
}

} // namespace
