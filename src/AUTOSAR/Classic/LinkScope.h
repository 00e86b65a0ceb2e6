#pragma once
// The switchboard of one virtual AUTOSAR Classic ECU: one call table per module (created empty on
// first use, one per instance index for the driver modules), the registry of the local PDU ids
// each module uses for a global PDU reference, with a translation cache, and the named PDU hooks
// through which the hosting processor intercepts a module's traffic.
//
// The link scope also holds the ECU's one mutex. Every call into the ECU's modules from outside
// (builds, initialisation, main functions, receptions, Python calls and slot replacements) holds
// it through a Guard; module-to-module calls run under the caller's hold. The guard announces a
// blocking section while it waits, and when the outermost hold of a thread ends it runs, after
// unlocking, the actions queued while it was held (configuration refreshes, points for the
// stack), so that an ECU never waits for another one while it holds its own mutex. The tables,
// the registry and the cache are read and written under that mutex; the hook table has its own.

#include "AUTOSAR/Classic/Types.h"
#include "Core/Callback.h"
#include "Core/Object.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace AUTOSAR::Classic {

#define TARQO_SINGLE_TABLE(Module) class Module##LinkScope;
#define TARQO_INSTANCE_TABLE(Module, Accessor) class Module##LinkScope;
#include "AUTOSAR/Classic/LinkScopeModules.def"
#undef TARQO_SINGLE_TABLE
#undef TARQO_INSTANCE_TABLE

class LinkScope : public Core::Object {
public:
	class PduIdError : public std::runtime_error {
	public:
		using std::runtime_error::runtime_error;
	};

	using PduHook = Core::Callback<bool(PduIdType, PduInfoType*)>;

	// Holds the ECU mutex of a link scope for its lifetime; recursive on one thread.
	class Guard {
	public:
		explicit Guard(const LinkScope& scope);
		~Guard();
		Guard(const Guard&) = delete;
		Guard& operator=(const Guard&) = delete;

	private:
		const LinkScope& scope;
	};

	static std::shared_ptr<LinkScope> New();
	~LinkScope() override;

	// Whether the calling thread holds the ECU mutex.
	bool HeldByThisThread() const noexcept;
	// Queues the action for the end of the calling thread's outermost hold; runs it at once when
	// the thread holds none. With a key, an action already queued under that key is not queued
	// again.
	void Defer(std::function<void()> action, const void* key = nullptr);

	// The single table of a module, created empty on first use.
	template <typename T>
	T& Ensure();

#define TARQO_SINGLE_TABLE(Module)
#define TARQO_INSTANCE_TABLE(Module, Accessor) \
	Module##LinkScope& Accessor(uint8_t id); \
	/* The instance tables by index, in ascending order. */ \
	std::vector<std::pair<uint8_t, Module##LinkScope*>> Module##Instances();
#include "AUTOSAR/Classic/LinkScopeModules.def"
#undef TARQO_SINGLE_TABLE
#undef TARQO_INSTANCE_TABLE

	// Records the module's local id for the PDU. PduIdError when the module has another id for it.
	void RegisterPduId(const std::string& localModuleMip, const std::string& globalPduRef, PduIdType localPduId);
	// The module's local id for the PDU; a cached translation allocates nothing.
	PduIdType TranslatePduId(std::string_view destMip, std::string_view globalPduRef);
	// Counts the registrations that added an id: a module that keeps what it read of the registry
	// reads it again when the count has moved.
	uint64_t PduIdGeneration() const noexcept { return pduIdGeneration.load(std::memory_order_acquire); }
	// The ids the modules registered for the PDU (an empty entry is created when it has none).
	// The map is guarded by the ECU mutex.
	std::map<std::string, PduIdType, std::less<>>& LocalPduIds(const std::string& globalPduRef);

	// The hook stored under the module's name, created on first request.
	std::shared_ptr<PduHook>& GetPduHook(const std::string& name);
	// The hook stored under the name, or null; never creates one.
	std::shared_ptr<PduHook> FindPduHook(std::string_view name) const;

private:
	LinkScope();

	void Acquire() const;
	void Release() const noexcept;

	friend class Guard;

	mutable std::recursive_mutex ecuMutex;
	mutable std::atomic<std::thread::id> owner{};
	// Guarded by ecuMutex.
	mutable unsigned depth = 0;
	mutable std::vector<std::pair<const void*, std::function<void()>>> deferred;

#define TARQO_SINGLE_TABLE(Module) std::unique_ptr<Module##LinkScope> Module##Table;
#define TARQO_INSTANCE_TABLE(Module, Accessor) std::map<uint8_t, std::unique_ptr<Module##LinkScope>> Module##Tables;
#include "AUTOSAR/Classic/LinkScopeModules.def"
#undef TARQO_SINGLE_TABLE
#undef TARQO_INSTANCE_TABLE

	mutable std::mutex hooksMutex;
	std::map<std::string, std::shared_ptr<PduHook>, std::less<>> hooks;

	std::map<std::string, std::map<std::string, PduIdType, std::less<>>, std::less<>> registry;
	std::atomic<uint64_t> pduIdGeneration{0};
	struct CacheLess {
		using is_transparent = void;
		bool operator()(const std::pair<std::string_view, std::string_view>& a,
		                const std::pair<std::string_view, std::string_view>& b) const noexcept {
			return a < b;
		}
	};
	std::map<std::pair<std::string_view, std::string_view>, PduIdType, CacheLess> cache;
};

#define TARQO_SINGLE_TABLE(Module) template <> Module##LinkScope& LinkScope::Ensure<Module##LinkScope>();
#define TARQO_INSTANCE_TABLE(Module, Accessor)
#include "AUTOSAR/Classic/LinkScopeModules.def"
#undef TARQO_SINGLE_TABLE
#undef TARQO_INSTANCE_TABLE

} // namespace AUTOSAR::Classic
