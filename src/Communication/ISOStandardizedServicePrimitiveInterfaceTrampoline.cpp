#include "Communication/ISOStandardizedServicePrimitiveInterfaceTrampoline.h"

namespace Communication {

ISOStandardizedServicePrimitiveInterfaceTrampoline::~ISOStandardizedServicePrimitiveInterfaceTrampoline() = default;

void ISOStandardizedServicePrimitiveInterfaceTrampoline::TData_request(MessageType Mtype, uint16_t T_SA,
                                                                       uint16_t T_TA, uint8_t T_TAtype,
                                                                       std::optional<uint16_t> T_AE,
                                                                       Core::BytesView T_Data, uint32_t Length) {
	if (auto function = Load(request))
		(*function)(Mtype, T_SA, T_TA, T_TAtype, T_AE, std::move(T_Data), Length);
}

std::optional<bool> ISOStandardizedServicePrimitiveInterfaceTrampoline::T_TAtypeIsFunctional(uint8_t TAtype) {
	auto function = Load(isFunctional);
	return function ? (*function).CallEntered(TAtype) : false;
}

std::optional<bool> ISOStandardizedServicePrimitiveInterfaceTrampoline::T_TAtypeIsPhysical(uint8_t TAtype) {
	auto function = Load(isPhysical);
	return function ? (*function).CallEntered(TAtype) : false;
}

uint8_t ISOStandardizedServicePrimitiveInterfaceTrampoline::GetT_TAtype(MessageType messageType, uint16_t sa,
                                                                        uint16_t ta, std::optional<uint16_t> ae,
                                                                        std::optional<bool> isFunctionalRequest) {
	auto function = Load(getTAtype);
	return function ? (*function).CallEntered(messageType, sa, ta, ae, isFunctionalRequest) : 0;
}

bool ISOStandardizedServicePrimitiveInterfaceTrampoline::TData_SOM_indicationSupported() {
	auto function = Load(somSupported);
	return function ? (*function).CallEntered() : false;
}

} // namespace Communication
