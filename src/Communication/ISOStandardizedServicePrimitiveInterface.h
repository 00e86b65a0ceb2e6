#pragma once
// The one abstract transport service of the system, shaped after the ISO service primitives: an
// upper layer hands a complete message to a transport with TData_request, and the transport
// answers through its confirm, start-of-message and indication callbacks. Every transport
// implements it; every diagnostic upper layer talks only to it.

#include "Core/BytesView.h"
#include "Core/Callback.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Runtime {
class Scheduler;
}

namespace Communication {

class ISOStandardizedServicePrimitiveInterface {
public:
	// The A_Mtype of the ISO primitives.
	enum class MessageType : uint8_t {
		Diagnostics = 0,
		RemoteDiagnostics = 1,
		SecureDiagnostics = 2,
		SecureRemoteDiagnostics = 3,
	};
	// 0 always means success; every transport reports its own result codes beside it.
	enum class TransportResult : uint8_t { T_OK = 0 };

	using ConfirmCallback = Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint8_t)>;
	using IndicationCallback = Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>,
	                                               Core::BytesView, uint32_t, uint8_t)>;
	using SOMIndicationCallback =
	    Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint32_t)>;

	virtual ~ISOStandardizedServicePrimitiveInterface() = default;

	// Hands a message of exactly `Length` bytes to the transport; the outcome comes through
	// TData_confirm.
	virtual void TData_request(MessageType Mtype, uint16_t T_SA, uint16_t T_TA, uint8_t T_TAtype,
	                           std::optional<uint16_t> T_AE, Core::BytesView T_Data, uint32_t Length) = 0;
	virtual ConfirmCallback& TData_confirm() = 0;
	virtual IndicationCallback& TData_indication() = 0;
	virtual SOMIndicationCallback& TData_SOM_indication() = 0;
	// For the CAN address types 1 to 8 (2, 4, 6 and 8 functional); no value above 8.
	virtual std::optional<bool> T_TAtypeIsFunctional(uint8_t TAtype) = 0;
	virtual std::optional<bool> T_TAtypeIsPhysical(uint8_t TAtype) = 0;
	// The address type registered for the addresses, 0 for none.
	virtual uint8_t GetT_TAtype(MessageType messageType, uint16_t sa, uint16_t ta, std::optional<uint16_t> ae,
	                            std::optional<bool> isFunctional) = 0;
	virtual bool TData_SOM_indicationSupported() = 0;

	// Writes one Debug line under `tag` describing a transport PDU:
	// "[<seconds since start, 6 decimals>] <prefix> SA: <SA> TA: <TA>[ AE: <AE>][ Data: xx xx ]".
	// The stamp is left out without a scheduler.
	static void DebugLogPDU(std::string_view tag, std::string_view prefix, MessageType Mtype, uint16_t SA,
	                        uint16_t TA, uint8_t TAtype, std::optional<uint16_t> AE,
	                        std::optional<Core::BytesView> Data, const Runtime::Scheduler* rte);
};

} // namespace Communication
