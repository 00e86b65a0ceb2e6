#pragma once
// The frame of the extension module: interpreter check, namespace tree, registration table.
// Only binding units include this (it pulls in pybind11).

#include <functional>
#include <map>
#include <span>
#include <string>

#include <pybind11/pybind11.h>

// Hidden like pybind11 itself: nothing of the binding layer is exported but the entry point.
namespace tq __attribute__((visibility("hidden"))) {

// Maps a namespace key ("Core::Util::String", "" for the root) to its submodule. Valid only
// while the module body runs: registrations must not keep it.
using NamespaceLookup = std::function<pybind11::module_&(const std::string&)>;

using RegistrationFunction = void (*)(const NamespaceLookup&);

struct Registration {
	int position;
	const char* name;
	const char* key;
	RegistrationFunction function;
};

struct SubmoduleEntry {
	const char* parentKey;
	const char* child;
};

// The submodules of `tarqo`, parents before children.
std::span<const SubmoduleEntry> SubmoduleTree();

// The binding registrations in calling order.
std::span<const Registration> Registrations();

// True when `runtimeVersion` starts with `compiledVersion` and the next character is not a
// decimal digit ("3.12.4" and "3.12a1" match "3.12"; "3.120" does not).
bool InterpreterVersionMatches(const char* compiledVersion, const char* runtimeVersion);

// The namespace map of the module body: the root under "" and one entry per submodule.
class NamespaceTree {
public:
	explicit NamespaceTree(pybind11::module_ root);
	void Build(std::span<const SubmoduleEntry> entries);
	NamespaceLookup Lookup();
	std::size_t Size() const { return modules.size(); }

private:
	std::map<std::string, pybind11::module_> modules;
};

// The module body: docstring, submodule tree, then every registration in order.
void ModuleBody(pybind11::module_& root, std::span<const Registration> registrations);

// Creates an extension module and runs `body` on it, turning failures into ImportError
// ("initialization failed" for a Python error, else the exception's text). Returns a new
// reference, or nullptr with the error set.
PyObject* InitExtensionModule(const char* name, PyModuleDef* definition,
                              const std::function<void(pybind11::module_&)>& body);

} // namespace tq

// Enters "tarqo" in the interpreter's table of built-in modules; call before the
// interpreter is initialised.
void tarqo_append_inittab();
