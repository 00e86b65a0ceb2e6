#pragma once
// Module factories and the creator list.
//
// The creator list holds one creator per module linked into the program, in the fixed order of
// Core/ModuleCreators.def. An area provides its entry in its module unit:
//
//     TARQO_MODULE_CREATOR(IO)   // IO::ModuleImpl, implementing IO::Module, named "IO"
//
// An area whose module is not part of the program has no creator, and its name is unknown to
// the module manager.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Core {

class Module;

// Module factory
class ModuleCreator {
public:
	using List = std::vector<ModuleCreator*>;

	virtual ~ModuleCreator() = default;
	// A new module owned by the caller, or null when none can be made.
	virtual Module* Create() = 0;
	virtual const std::string& Name() const = 0;

	// The creators in the order of the table; built on first use, unchanged afterwards.
	static const List& Registry();

	// Makes Registry return `creators` while it lives. For tests only: no module manager may be
	// filling its creators meanwhile.
	class ScopedRegistry {
	public:
		explicit ScopedRegistry(List creators);
		~ScopedRegistry();
		ScopedRegistry(const ScopedRegistry&) = delete;
		ScopedRegistry& operator=(const ScopedRegistry&) = delete;

	private:
		List creators;
		const List* previous;
	};
};

template <typename Impl, typename Iface>
class StaticModuleCreator final : public ModuleCreator {
	static_assert(std::is_base_of_v<Iface, Impl> && std::is_base_of_v<Module, Iface>,
	              "a module implementation derives from its area's module interface, a Core::Module");

public:
	explicit StaticModuleCreator(std::string name) : name(std::move(name)) {}

	Module* Create() override { return new Impl(); }
	const std::string& Name() const override { return name; }

private:
	std::string name;
};

// The entries of the creator list: the creator of each module, or null while its area does not
// define it.
namespace ModuleCreators {
#define TARQO_MODULE(area) ModuleCreator* area();
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE
} // namespace ModuleCreators

// Whether a module is of the area's module class (always false while the area does not define
// its creator).
namespace ModuleClasses {
#define TARQO_MODULE(area) bool area(const Module& module);
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE
} // namespace ModuleClasses

} // namespace Core

// Defines the creator of the module of `area` and its class check (at global scope, in the
// area's module unit).
#define TARQO_MODULE_CREATOR(area)                                                                   \
	Core::ModuleCreator* Core::ModuleCreators::area() {                                               \
		static Core::StaticModuleCreator<::area::ModuleImpl, ::area::Module> creator(#area);          \
		return &creator;                                                                             \
	}                                                                                                \
	bool Core::ModuleClasses::area(const Core::Module& module) {                                      \
		return dynamic_cast<const ::area::Module*>(&module) != nullptr;                              \
	}
