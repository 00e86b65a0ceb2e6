// The calls of the socket adaptor into its five upper layers.
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"

#include "AUTOSAR/Classic/DoIPLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/SdLinkScope.h"
#include "AUTOSAR/Classic/UdpNmLinkScope.h"
#include "AUTOSAR/Classic/XcpLinkScope.h"

#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic {

namespace {

using SoAdTypes::UpperLayer;

// Calls `call(table, moduleName)` with the call table of the upper layer.
template <typename Call>
decltype(auto) WithUpperLayer(LinkScope& scope, UpperLayer layer, Call&& call) {
	switch (layer) {
	case UpperLayer::PduR: return call(scope.Ensure<PduRLinkScope>(), "PduR");
	case UpperLayer::UdpNm: return call(scope.Ensure<UdpNmLinkScope>(), "UdpNm");
	case UpperLayer::Xcp: return call(scope.Ensure<XcpLinkScope>(), "Xcp");
	case UpperLayer::Sd: return call(scope.Ensure<SdLinkScope>(), "Sd");
	case UpperLayer::DoIP: return call(scope.Ensure<DoIPLinkScope>(), "DoIP");
	default: throw std::logic_error("Unrecognized upper layer");
	}
}

[[noreturn]] void NoTp(const char* module) {
	throw std::logic_error(std::string(module) + " does not support the Tp API");
}

} // namespace

// One upper-layer step: the slot called with the upper module's id for the PDU, or a refusal
// when the module's table has no such slot.
#define TARQO_SOAD_UPPER_PDU_STEP(Slot, ...)                                                             \
	WithUpperLayer(*linkScope, group.upperLayer, [&](auto& table, const char* module) {                   \
		if constexpr (requires { table.Slot; })                                                          \
			return table.Slot(linkScope->TranslatePduId(module, pduRef), __VA_ARGS__);                   \
		else                                                                                             \
			return NoTp(module), decltype(linkScope->Ensure<PduRLinkScope>().Slot(0, __VA_ARGS__))();    \
	})

void SoAdImpl::UpperIfRxIndication(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
                                   const PduInfoType* info) {
	TARQO_SOAD_UPPER_PDU_STEP(SoAdIfRxIndication, info);
}

void SoAdImpl::UpperIfTxConfirmation(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
                                     uint8_t result) {
	TARQO_SOAD_UPPER_PDU_STEP(SoAdIfTxConfirmation, result);
}

Std_ReturnType SoAdImpl::UpperIfTriggerTransmit(const SoAdTypes::SocketConnectionGroup& group,
                                                const std::string& pduRef, PduInfoType* info) {
	if (group.upperLayer == UpperLayer::None)
		throw std::logic_error(
		    "TriggerTransmit not possible because the relevant SocketConnectionGroup has no upper layer configured");
	if (uint8_t(group.upperLayer) > uint8_t(UpperLayer::DoIP))
		throw std::logic_error("SocketConnectionGroup has unrecognized upper layer");
	return TARQO_SOAD_UPPER_PDU_STEP(SoAdIfTriggerTransmit, info);
}

BufReq_ReturnType SoAdImpl::UpperTpStartOfReception(const SoAdTypes::SocketConnectionGroup& group,
                                                    const std::string& pduRef, const PduInfoType* info,
                                                    uint16_t totalLength, uint16_t* bufferSize) {
	return TARQO_SOAD_UPPER_PDU_STEP(SoAdTpStartOfReception, info, totalLength, bufferSize);
}

BufReq_ReturnType SoAdImpl::UpperTpCopyRxData(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
                                              const PduInfoType* info, uint16_t* bufferSize) {
	return TARQO_SOAD_UPPER_PDU_STEP(SoAdTpCopyRxData, info, bufferSize);
}

BufReq_ReturnType SoAdImpl::UpperTpStartOfReceptionById(const SoAdTypes::SocketConnectionGroup& group, uint16_t pduId,
                                                        const PduInfoType* info, uint16_t totalLength,
                                                        uint16_t* bufferSize) {
	return WithUpperLayer(*linkScope, group.upperLayer, [&](auto& table, const char* module) {
		if constexpr (requires { table.SoAdTpStartOfReception; })
			return table.SoAdTpStartOfReception(pduId, info, totalLength, bufferSize);
		else
			return NoTp(module), BUFREQ_E_NOT_OK;
	});
}

void SoAdImpl::UpperTpRxIndication(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
                                   uint8_t result) {
	TARQO_SOAD_UPPER_PDU_STEP(SoAdTpRxIndication, result);
}

BufReq_ReturnType SoAdImpl::UpperTpCopyTxData(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
                                              const PduInfoType* info, const RetryInfoType* retry,
                                              uint16_t* available) {
	return TARQO_SOAD_UPPER_PDU_STEP(SoAdTpCopyTxData, info, retry, available);
}

void SoAdImpl::UpperTpTxConfirmation(const SoAdTypes::SocketConnectionGroup& group, const std::string& pduRef,
                                     uint8_t result) {
	TARQO_SOAD_UPPER_PDU_STEP(SoAdTpTxConfirmation, result);
}

#undef TARQO_SOAD_UPPER_PDU_STEP

void SoAdImpl::UpperSoConModeChg(const SoAdTypes::SocketConnectionGroup& group, uint16_t soConId,
                                 SoAd_SoConModeType mode) {
	WithUpperLayer(*linkScope, group.upperLayer, [&](auto& table, const char*) { table.SoConModeChg(soConId, mode); });
}

void SoAdImpl::UpperLocalIpAddrAssignmentChg(const SoAdTypes::SocketConnectionGroup& group, uint16_t soConId,
                                             TcpIp_IpAddrStateType state) {
	WithUpperLayer(*linkScope, group.upperLayer,
	               [&](auto& table, const char*) { table.LocalIpAddrAssignmentChg(soConId, state); });
}

} // namespace AUTOSAR::Classic
