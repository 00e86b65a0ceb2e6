#pragma once
// A transport whose behaviour is written elsewhere (in Python, or by native test code): each
// operation of the service-primitive interface is handed to a replaceable function slot, and the
// code emulating the transport raises the three callbacks itself. An empty slot answers with
// the empty value of its result (nothing, false, 0).
//
// Slots may be replaced while other threads call the operations: a call takes its own reference
// to the slot's function under a short lock and calls it with no lock held, so a replaced
// function lives until its running calls end.

#include "Communication/ISOStandardizedServicePrimitiveInterface.h"
#include "Core/Function.h"
#include "Runtime/Component.h"

#include <memory>
#include <mutex>

namespace Communication {

class ISOStandardizedServicePrimitiveInterfaceTrampoline : public ISOStandardizedServicePrimitiveInterface,
                                                           public Runtime::Component {
public:
	using IsFunctionalFunction = Core::Function<bool(uint8_t)>;
	using IsPhysicalFunction = Core::Function<bool(uint8_t)>;
	using GetT_TAtypeFunction =
	    Core::Function<uint8_t(MessageType, uint16_t, uint16_t, std::optional<uint16_t>, std::optional<bool>)>;
	using SOMIndicationSupportedFunction = Core::Function<bool()>;
	using RequestFunction = Core::Function<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>,
	                                            Core::BytesView, uint32_t)>;

	ISOStandardizedServicePrimitiveInterfaceTrampoline() = default;
	~ISOStandardizedServicePrimitiveInterfaceTrampoline() override;

	void TData_request(MessageType Mtype, uint16_t T_SA, uint16_t T_TA, uint8_t T_TAtype,
	                   std::optional<uint16_t> T_AE, Core::BytesView T_Data, uint32_t Length) override;
	ConfirmCallback& TData_confirm() override { return confirm; }
	IndicationCallback& TData_indication() override { return indication; }
	SOMIndicationCallback& TData_SOM_indication() override { return somIndication; }
	std::optional<bool> T_TAtypeIsFunctional(uint8_t TAtype) override;
	std::optional<bool> T_TAtypeIsPhysical(uint8_t TAtype) override;
	uint8_t GetT_TAtype(MessageType messageType, uint16_t sa, uint16_t ta, std::optional<uint16_t> ae,
	                    std::optional<bool> isFunctional) override;
	bool TData_SOM_indicationSupported() override;

	// The slots: read gives the current function (null for a slot never set), set replaces it.
	std::shared_ptr<const RequestFunction> TData_request_trampoline() const { return Load(request); }
	void TData_request_trampoline(RequestFunction function) { Store(request, std::move(function)); }
	std::shared_ptr<const IsFunctionalFunction> T_TAtypeIsFunctional_trampoline() const { return Load(isFunctional); }
	void T_TAtypeIsFunctional_trampoline(IsFunctionalFunction function) { Store(isFunctional, std::move(function)); }
	std::shared_ptr<const IsPhysicalFunction> T_TAtypeIsPhysical_trampoline() const { return Load(isPhysical); }
	void T_TAtypeIsPhysical_trampoline(IsPhysicalFunction function) { Store(isPhysical, std::move(function)); }
	std::shared_ptr<const GetT_TAtypeFunction> GetT_TAtype_trampoline() const { return Load(getTAtype); }
	void GetT_TAtype_trampoline(GetT_TAtypeFunction function) { Store(getTAtype, std::move(function)); }
	std::shared_ptr<const SOMIndicationSupportedFunction> TData_SOM_indicationSupported_trampoline() const {
		return Load(somSupported);
	}
	void TData_SOM_indicationSupported_trampoline(SOMIndicationSupportedFunction function) {
		Store(somSupported, std::move(function));
	}

	SerializeResult Serialize() const override { return {}; }
	const std::type_info& GetTypeInfo() const override { return typeid(ISOStandardizedServicePrimitiveInterfaceTrampoline); }
	const void* GetMostDerived() const override { return this; }

private:
	template <typename F>
	std::shared_ptr<const F> Load(const std::shared_ptr<const F>& slot) const {
		std::lock_guard lock(slotsMutex);
		return slot;
	}
	template <typename F>
	void Store(std::shared_ptr<const F>& slot, F function) {
		std::shared_ptr<const F> replaced;
		auto filled = function ? std::make_shared<const F>(std::move(function)) : nullptr;
		{
			std::lock_guard lock(slotsMutex);
			replaced = std::exchange(slot, std::move(filled));
		}
		// `replaced` (perhaps the last reference to a callable) goes with no lock held.
	}

	// Declared so that the callbacks go first, then the slots (request first), when the
	// trampoline is destroyed.
	mutable std::mutex slotsMutex;
	std::shared_ptr<const IsFunctionalFunction> isFunctional;
	std::shared_ptr<const IsPhysicalFunction> isPhysical;
	std::shared_ptr<const GetT_TAtypeFunction> getTAtype;
	std::shared_ptr<const SOMIndicationSupportedFunction> somSupported;
	std::shared_ptr<const RequestFunction> request;

	ConfirmCallback confirm;
	IndicationCallback indication;
	SOMIndicationCallback somIndication;
};

} // namespace Communication
