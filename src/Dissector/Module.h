#pragma once

#include "Core/Module.h"

#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace Dissector {

class Engine;
class Hook;

// The module "Dissector": makes engines, each with its own hook table, and turns protocol
// descriptions (".wdb" files or texts) into hooks that callers add to an engine of their
// choice. It registers nothing itself and holds no state, so any thread may call it.
class Module : public Core::Module {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Module); }
	const void* GetMostDerived() const override { return this; }

	// A fresh engine with only the two default hooks; not linked into the application.
	virtual std::shared_ptr<Engine> NewEngine() = 0;
	// The hooks of the description at the path (any path or URI the IO module resolves), in the
	// order of its hooks; an empty list when the description cannot be read or is invalid.
	virtual std::vector<std::shared_ptr<Hook>> GenHooksFromWDBFile(std::string_view filepath) = 0;
	// The same for a description given as text.
	virtual std::vector<std::shared_ptr<Hook>> GenHooksFromWDBString(std::string_view str) = 0;
};

} // namespace Dissector
