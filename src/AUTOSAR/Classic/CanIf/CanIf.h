#pragma once
// The CAN interface of a virtual AUTOSAR Classic ECU: between the CAN drivers and transceiver
// drivers below and the upper layers (PduR, CanTp, CanNm, CanTSyn, J1939, Xcp) above. It compiles
// its EcuC configuration into software-filter tables, controller and transceiver maps and PDU
// states, and serves the AUTOSAR CanIf API through its CanIfLinkScope.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Types.h"

#include <cstdint>
#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

enum CanIf_NotifStatusType : uint8_t { CANIF_NO_NOTIFICATION = 0, CANIF_TX_RX_NOTIFICATION = 1 };

enum CanIf_PduModeType : uint8_t {
	CANIF_OFFLINE = 0,
	CANIF_TX_OFFLINE = 1,
	CANIF_TX_OFFLINE_ACTIVE = 2,
	CANIF_ONLINE = 3,
};

class CanIf : public BSW {
public:
	// std::invalid_argument when the configuration was not made by ECUConfiguration::New.
	static std::shared_ptr<CanIf> New(const std::shared_ptr<ECUConfiguration>& config);
};

} // namespace AUTOSAR::Classic
