#include "AUTOSAR/Classic/LinkScope.h"

#include "AUTOSAR/Classic/LinkScopeTables.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "Core/EnvironmentProvider.h"
#include "Core/Logger.h"

namespace AUTOSAR::Classic {

LinkScope::Guard::Guard(const LinkScope& scope) : scope(scope) {
	scope.Acquire();
}

LinkScope::Guard::~Guard() {
	scope.Release();
}

std::shared_ptr<LinkScope> LinkScope::New() {
	return std::shared_ptr<LinkScope>(new LinkScope());
}

LinkScope::LinkScope() = default;
LinkScope::~LinkScope() = default;

void LinkScope::Acquire() const {
	if (!ecuMutex.try_lock()) {
		Core::BlockingSection blocking;
		ecuMutex.lock();
	}
	if (depth++ == 0)
		owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void LinkScope::Release() const noexcept {
	if (--depth > 0) {
		ecuMutex.unlock();
		return;
	}
	owner.store(std::thread::id(), std::memory_order_relaxed);
	if (deferred.empty()) {
		ecuMutex.unlock();
		return;
	}
	// The queued actions run after unlocking, so that an action reaching another ECU never waits
	// for that ECU while holding this one.
	auto actions = std::move(deferred);
	deferred.clear();
	ecuMutex.unlock();
	for (auto& [key, action] : actions) {
		try {
			action();
		} catch (const std::exception& e) {
			Core::Log("AUTOSAR LinkScope").e() << "Deferred action failed: " << e.what();
		} catch (...) {
			Core::Log("AUTOSAR LinkScope").e() << "Deferred action failed: unknown exception";
		}
	}
}

bool LinkScope::HeldByThisThread() const noexcept {
	return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

void LinkScope::Defer(std::function<void()> action, const void* key) {
	if (!HeldByThisThread()) {
		action();
		return;
	}
	if (key)
		for (const auto& entry : deferred)
			if (entry.first == key)
				return;
	deferred.emplace_back(key, std::move(action));
}

#define TARQO_SINGLE_TABLE(Module) \
	template <> \
	Module##LinkScope& LinkScope::Ensure<Module##LinkScope>() { \
		Guard guard(*this); \
		if (!Module##Table) \
			Module##Table = std::make_unique<Module##LinkScope>(); \
		return *Module##Table; \
	}
#define TARQO_INSTANCE_TABLE(Module, Accessor) \
	Module##LinkScope& LinkScope::Accessor(uint8_t id) { \
		Guard guard(*this); \
		auto& table = Module##Tables[id]; \
		if (!table) \
			table = std::make_unique<Module##LinkScope>(); \
		return *table; \
	} \
	std::vector<std::pair<uint8_t, Module##LinkScope*>> LinkScope::Module##Instances() { \
		Guard guard(*this); \
		std::vector<std::pair<uint8_t, Module##LinkScope*>> tables; \
		for (auto& [id, table] : Module##Tables) \
			if (table) \
				tables.emplace_back(id, table.get()); \
		return tables; \
	}
#include "AUTOSAR/Classic/LinkScopeModules.def"
#undef TARQO_SINGLE_TABLE
#undef TARQO_INSTANCE_TABLE

void LinkScope::RegisterPduId(const std::string& localModuleMip, const std::string& globalPduRef,
                              PduIdType localPduId) {
	Guard guard(*this);
	auto pdu = registry.find(globalPduRef);
	if (pdu != registry.end()) {
		auto module = pdu->second.find(localModuleMip);
		if (module != pdu->second.end()) {
			if (module->second != localPduId)
				throw PduIdError("A local ID for PDU " + globalPduRef + " is already registered for module " +
				                 localModuleMip + ". Existing PDU ID: " + std::to_string(module->second) +
				                 "; new PDU ID: " + std::to_string(localPduId));
			return;
		}
	} else {
		pdu = registry.emplace(globalPduRef, std::map<std::string, PduIdType, std::less<>>()).first;
	}
	pdu->second.emplace(localModuleMip, localPduId);
	pduIdGeneration.fetch_add(1, std::memory_order_acq_rel);
}

PduIdType LinkScope::TranslatePduId(std::string_view destMip, std::string_view globalPduRef) {
	Guard guard(*this);
	if (auto cached = cache.find(std::pair(destMip, globalPduRef)); cached != cache.end())
		return cached->second;
	auto pdu = registry.find(globalPduRef);
	if (pdu == registry.end())
		throw PduIdError("Caller requested the local PDU ID in module " + std::string(destMip) + " for global PDU " +
		                 std::string(globalPduRef) + " but no such global PDU exists.");
	auto module = pdu->second.find(destMip);
	if (module == pdu->second.end())
		throw PduIdError("Caller requested the local PDU ID in module " + std::string(destMip) + " for global PDU " +
		                 std::string(globalPduRef) + " but " + std::string(destMip) + " has no local ID for that PDU.");
	// Registry entries are never removed, so the views stay valid.
	cache.emplace(std::pair<std::string_view, std::string_view>(module->first, pdu->first), module->second);
	return module->second;
}

std::map<std::string, PduIdType, std::less<>>& LinkScope::LocalPduIds(const std::string& globalPduRef) {
	Guard guard(*this);
	return registry[globalPduRef];
}

std::shared_ptr<LinkScope::PduHook>& LinkScope::GetPduHook(const std::string& name) {
	std::lock_guard lock(hooksMutex);
	auto& hook = hooks[name];
	if (!hook)
		hook = std::make_shared<PduHook>();
	return hook;
}

std::shared_ptr<LinkScope::PduHook> LinkScope::FindPduHook(std::string_view name) const {
	std::lock_guard lock(hooksMutex);
	auto it = hooks.find(name);
	return it == hooks.end() ? nullptr : it->second;
}

} // namespace AUTOSAR::Classic
