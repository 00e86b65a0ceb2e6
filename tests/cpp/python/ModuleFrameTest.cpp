#include "python/ModuleFrame.h"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <set>
#include <string>

namespace py = pybind11;

namespace {

TEST(ModuleFrame, VersionPredicate) {
	for (const char* ok : {"3.12", "3.12.4", "3.12a1", "3.12.1 (main, Jan 1 2024)", "3.12 "})
		EXPECT_TRUE(tq::InterpreterVersionMatches("3.12", ok)) << ok;
	for (const char* bad : {"3.13.0", "3.1.5", "3.120", "3.11.7", "2.7", ""})
		EXPECT_FALSE(tq::InterpreterVersionMatches("3.12", bad)) << bad;
}

TEST(ModuleFrame, NamespaceLookup) {
	py::module_ root = py::module_::create_extension_module("tq_lookup_test", nullptr, new PyModuleDef{});
	tq::NamespaceTree tree(root);
	tree.Build(tq::SubmoduleTree());
	EXPECT_EQ(tree.Size(), 47u);
	auto lookup = tree.Lookup();
	EXPECT_TRUE(lookup("").is(root));
	EXPECT_EQ(lookup("Core::Util").attr("__name__").cast<std::string>(), "tq_lookup_test.Core.Util");
	EXPECT_EQ(lookup("Core::Util::String::CaseInsensitive").attr("__doc__").cast<std::string>(),
	          "Bindings for Core::Util::String::CaseInsensitive namespace");
	EXPECT_EQ(lookup("AUTOSAR").attr("__doc__").cast<std::string>(), "Bindings for ::AUTOSAR namespace");
	try {
		lookup("Core::Missing");
		FAIL() << "expected an exception";
	} catch (const std::runtime_error& e) {
		EXPECT_STREQ(e.what(), "Attempt to access pybind11::module for namespace Core::Missing before it was created!!!");
	}
}

TEST(ModuleFrame, RegistrationTableShape) {
	auto regs = tq::Registrations();
	ASSERT_EQ(regs.size(), 221u);
	std::set<std::string> keys;
	for (const auto& s : tq::SubmoduleTree())
		keys.insert(std::string(s.parentKey).empty() ? std::string(s.child) : std::string(s.parentKey) + "::" + s.child);
	std::set<std::string> names;
	for (std::size_t i = 0; i < regs.size(); ++i) {
		EXPECT_EQ(regs[i].position, static_cast<int>(i + 1));
		EXPECT_TRUE(keys.count(regs[i].key)) << regs[i].key;
		EXPECT_TRUE(names.insert(regs[i].name).second) << regs[i].name;
		std::string prefix = std::string("register_") + regs[i].key;
		for (std::size_t p; (p = prefix.find("::")) != std::string::npos;)
			prefix.replace(p, 2, "_");
		EXPECT_EQ(std::string(regs[i].name).rfind(prefix + "_", 0), 0u) << regs[i].name;
	}
	EXPECT_STREQ(regs.front().name, "register_std_integral_constant");
	EXPECT_STREQ(regs.back().name, "register_Core_Task_2");
}

// Imports a fresh module whose body is `body` and returns the ImportError it raised.
py::object FailingImport(const char* name, std::function<void(py::module_&)> body) {
	static std::vector<std::unique_ptr<PyModuleDef>> defs;
	defs.push_back(std::make_unique<PyModuleDef>());
	PyObject* m = tq::InitExtensionModule(name, defs.back().get(), body);
	EXPECT_EQ(m, nullptr);
	py::error_already_set err;
	EXPECT_TRUE(err.matches(PyExc_ImportError));
	return err.value();
}

TEST(ModuleFrame, NativeFailureBecomesImportErrorWithItsText) {
	auto err = FailingImport("tq_fail_native", [](py::module_& m) {
		tq::Registration regs[] = {{1, "register_thrower", "Core", [](const tq::NamespaceLookup&) {
			                            throw std::runtime_error("x");
		                            }}};
		tq::ModuleBody(m, regs);
	});
	EXPECT_EQ(py::str(err).cast<std::string>(), "x");
}

TEST(ModuleFrame, PythonFailureBecomesInitializationFailedWithCause) {
	auto err = FailingImport("tq_fail_python", [](py::module_& m) {
		tq::Registration regs[] = {{1, "register_python_error", "Core", [](const tq::NamespaceLookup& lookup) {
			                            py::object missing = lookup("Core").attr("missing_attribute");
		                            }}};
		tq::ModuleBody(m, regs);
	});
	EXPECT_EQ(py::str(err).cast<std::string>(), "initialization failed");
	py::object cause = err.attr("__cause__");
	ASSERT_FALSE(cause.is_none());
	EXPECT_TRUE(py::isinstance(cause, py::reinterpret_borrow<py::object>(PyExc_AttributeError)));
	py::object context = err.attr("__context__");
	EXPECT_TRUE(context.is(cause));
}

TEST(ModuleFrame, EmbeddedImportThroughInittab) {
	py::module_ tarqo = py::module_::import("tarqo");
	EXPECT_EQ(tarqo.attr("__doc__").cast<std::string>(), "tarqo module");
	py::module_ comm = py::module_::import("tarqo.morvadelle.tarqo.rpc.Communication");
	EXPECT_EQ(comm.attr("__name__").cast<std::string>(), "tarqo.morvadelle.tarqo.rpc.Communication");
}

} // namespace
