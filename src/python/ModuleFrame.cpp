#include "python/ModuleFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace tq {

namespace {
constexpr SubmoduleEntry kSubmodules[] = {
    {"", "AUTOSAR"},
    {"AUTOSAR", "AcceptanceTest"},
    {"AUTOSAR", "Classic"},
    {"AUTOSAR", "Foundation"},
    {"", "Communication"},
    {"Communication", "ISO11898"},
    {"Communication", "Processors"},
    {"", "Core"},
    {"Core", "Crypto"},
    {"Core::Crypto", "x509Certificate"},
    {"Core", "NumericHelper"},
    {"Core", "ObjectIDValidation"},
    {"Core", "Util"},
    {"Core::Util", "Net"},
    {"Core::Util", "String"},
    {"Core::Util::String", "CaseInsensitive"},
    {"Core::Util::String", "Encoding"},
    {"Core::Util", "Thread"},
    {"", "Diagnostics"},
    {"Diagnostics", "ISO14229_1"},
    {"Diagnostics", "ISO14229_Services"},
    {"", "Dissector"},
    {"", "Exporter"},
    {"", "Vaskor"},
    {"", "Frames"},
    {"Frames", "EthernetFrameBuilder"},
    {"Frames", "ScriptStatus"},
    {"Frames", "QMA"},
    {"Frames::QMA", "Util"},
    {"", "IO"},
    {"IO", "Util"},
    {"", "MonitorView"},
    {"", "RPC"},
    {"", "Runtime"},
    {"", "SOMEIP"},
    {"SOMEIP", "SD"},
    {"", "Scripting"},
    {"", "TCPIP"},
    {"", "Tolvanmark"},
    {"", "brelto"},
    {"", "morvadelle"},
    {"morvadelle", "tarqo"},
    {"morvadelle::tarqo", "rpc"},
    {"morvadelle::tarqo::rpc", "AUTOSAR"},
    {"morvadelle::tarqo::rpc", "Communication"},
    {"", "std"},
};
} // namespace

std::span<const SubmoduleEntry> SubmoduleTree() { return kSubmodules; }

namespace {

// Python modules that older setups and scripts import under a former name, with the generated
// module each one stands for.
constexpr struct {
	const char* alias;
	const char* module;
} kModuleAliases[] = {
    {"MorvadelRPC.Communication.Triggering_pb2", "morvadelle.tarqo.rpc.Communication.Triggering_pb2"},
};

// Enters each alias in sys.modules as the very module object it stands for, creating the
// alias's parent packages when absent. An alias whose module cannot be imported (no protobuf
// runtime) is left out: importing it fails then as any missing module does.
void InstallModuleAliases() {
	py::dict modules = py::module_::import("sys").attr("modules");
	py::object moduleType = py::module_::import("types").attr("ModuleType");
	for (const auto& entry : kModuleAliases) {
		py::object target;
		try {
			target = py::module_::import(entry.module);
		} catch (py::error_already_set& e) {
			if (!e.matches(PyExc_ImportError))
				throw;
			continue;
		}
		const std::string alias = entry.alias;
		py::object parent;
		for (std::size_t begin = 0;;) {
			const std::size_t dot = alias.find('.', begin);
			const std::string name = alias.substr(0, dot);
			const std::string last = alias.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
			py::object module;
			if (dot == std::string::npos) {
				module = target;
				modules[py::str(name)] = module;
			} else if (modules.contains(name)) {
				module = modules[py::str(name)];
			} else {
				module = moduleType(name);
				module.attr("__path__") = py::list();
				modules[py::str(name)] = module;
			}
			if (parent)
				py::setattr(parent, last.c_str(), module);
			if (dot == std::string::npos)
				break;
			parent = module;
			begin = dot + 1;
		}
	}
}

} // namespace

bool InterpreterVersionMatches(const char* compiledVersion, const char* runtimeVersion) {
	const std::size_t len = std::strlen(compiledVersion);
	if (std::strncmp(runtimeVersion, compiledVersion, len) != 0)
		return false;
	const char next = runtimeVersion[len];
	return !(next >= '0' && next <= '9');
}

NamespaceTree::NamespaceTree(py::module_ root) { modules.emplace("", std::move(root)); }

void NamespaceTree::Build(std::span<const SubmoduleEntry> entries) {
	for (const auto& entry : entries) {
		const std::string parentKey = entry.parentKey;
		py::module_& parent = modules.at(parentKey);
		const std::string doc = "Bindings for " + parentKey + "::" + entry.child + " namespace";
		py::module_ child = parent.def_submodule(entry.child, doc.c_str());
		const std::string key = parentKey.empty() ? std::string(entry.child) : parentKey + "::" + entry.child;
		modules.insert_or_assign(key, std::move(child));
	}
}

NamespaceLookup NamespaceTree::Lookup() {
	return [this](const std::string& key) -> py::module_& {
		auto it = modules.find(key);
		if (it == modules.end())
			throw std::runtime_error("Attempt to access pybind11::module for namespace " + key +
			                         " before it was created!!!");
		return it->second;
	};
}

void ModuleBody(py::module_& root, std::span<const Registration> registrations) {
	root.attr("__doc__") = py::str("tarqo module");
	NamespaceTree tree(root);
	tree.Build(SubmoduleTree());
	const NamespaceLookup lookup = tree.Lookup();
	const char* trace = std::getenv("TARQO_BINDING_TRACE");
	const bool tracing = trace && std::strcmp(trace, "1") == 0;
	for (const auto& registration : registrations) {
		if (tracing)
			std::fprintf(stderr, "%d %s %s\n", registration.position, registration.name, registration.key);
		registration.function(lookup);
	}
	InstallModuleAliases();
}

PyObject* InitExtensionModule(const char* name, PyModuleDef* definition,
                              const std::function<void(py::module_&)>& body) {
	const char* runtime = Py_GetVersion();
	if (!InterpreterVersionMatches("3.12", runtime)) {
		PyErr_Format(PyExc_ImportError,
		             "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
		             "incompatible: %s.",
		             "3.12", runtime);
		return nullptr;
	}
	py::detail::get_internals();
	auto module = py::module_::create_extension_module(name, nullptr, definition);
	try {
		body(module);
		// create_extension_module borrows the new reference it made; that one is ours to return.
		return module.ptr();
	} catch (py::error_already_set& e) {
		py::raise_from(e, PyExc_ImportError, "initialization failed");
		return nullptr;
	} catch (const std::exception& e) {
		PyErr_SetString(PyExc_ImportError, e.what());
		return nullptr;
	}
}

} // namespace tq
