#pragma once
// What the call tables of the AUTOSAR Classic modules of a virtual ECU share. A call table is one
// class <Module>LinkScope per module (declared by <Module>LinkScope.h from <Module>LinkScope.def),
// whose members are the replaceable entry points of that module's API (slots), the named user
// functions it calls (callout tables), notification callbacks for the hosting processor and a few
// data members. LinkScopeTables.h declares all of them.
//
// A table is plain data: it is created empty, filled by the modules while the ECU is built and
// by Python at any time. Every call through a slot of a table owned by a link scope, and every
// replacement of a slot, holds that link scope's ECU mutex (LinkScope::Guard); callout tables
// carry their own mutex.

#include "AUTOSAR/Classic/Types.h"
#include "Core/Callback.h"
#include "Core/Function.h"
#include "Core/Lookup.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace AUTOSAR::Classic {

// The polymorphic base of every call table.
class LinkScopeBase {
public:
	LinkScopeBase() = default;
	LinkScopeBase(const LinkScopeBase&) = default;
	LinkScopeBase& operator=(const LinkScopeBase&) = default;
	virtual ~LinkScopeBase();
};

// What a complex device driver's table holds besides its two slots: functions by name, Python
// callables stored from Python and native functions of the signature their users expect.
class CddFunctions : public LinkScopeBase {
public:
	CddFunctions();
	CddFunctions(const CddFunctions&);
	CddFunctions& operator=(const CddFunctions&);
	~CddFunctions() override;

	// Stores the callable under the name, releasing one stored before under it.
	void AddFunction(const std::string& name, Core::PythonCallable function);
	// The callable stored under the name; "Could not find " + name when there is none.
	const Core::PythonCallable& FindFunction(std::string_view name) const;

	template <typename Sig>
	void AddNativeFunction(const std::string& name, Core::Function<Sig> function) {
		nativeFunctions[name] = {std::type_index(typeid(Sig)), std::make_shared<Core::Function<Sig>>(std::move(function))};
	}

	// The function of that name: a copy of the native entry of that signature when there is one,
	// else the Python callable of that name called through the invoker (when one is given).
	// "Could not find " + name when neither table has it.
	template <typename Sig>
	Core::Function<Sig> GetFunction(std::string_view name,
	                                typename Core::Function<Sig>::Invoker pythonInvoker = nullptr) const {
		if (auto it = nativeFunctions.find(name);
		    it != nativeFunctions.end() && it->second.signature == std::type_index(typeid(Sig)))
			return *std::static_pointer_cast<const Core::Function<Sig>>(it->second.function);
		if (auto it = pythonFunctions.find(name); it != pythonFunctions.end() && pythonInvoker)
			return Core::Function<Sig>(it->second, pythonInvoker);
		ThrowNotFound(name);
	}

private:
	[[noreturn]] static void ThrowNotFound(std::string_view name);

	struct NativeEntry {
		std::type_index signature = std::type_index(typeid(void));
		std::shared_ptr<const void> function;
	};
	std::map<std::string, Core::PythonCallable, std::less<>> pythonFunctions;
	std::map<std::string, NativeEntry, std::less<>> nativeFunctions;
};

// The members of the call tables as data, for the Python surface and for checks.
namespace LinkScopeMembers {

enum class Kind : uint8_t { Callout, Slot, HiddenSlot, Plain, HiddenPlain, Callback, Data };

struct Member {
	std::string_view name;
	Kind kind;
	bool exposed;
};

struct Table {
	std::string_view module;
	const Member* members;
	unsigned count;
	unsigned exposed;
};

// The 43 tables in the order of LinkScopeTables.def.
const std::vector<Table>& Tables();
// The table of the module, or null.
const Table* Find(std::string_view module);

} // namespace LinkScopeMembers

} // namespace AUTOSAR::Classic
