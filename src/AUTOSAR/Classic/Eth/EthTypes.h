#pragma once
// The enumerations and records of the Ethernet driver, transceiver and switch APIs that the
// Ethernet interface and the driver slots exchange (values as AUTOSAR defines them). Plain data.

#include "AUTOSAR/Classic/Types.h"

#include <cstdint>

namespace AUTOSAR::Classic {

enum Eth_ModeType : uint8_t { ETH_MODE_DOWN = 0, ETH_MODE_ACTIVE = 1 };

enum Eth_RxStatusType : uint8_t {
	ETH_RECEIVED = 0,
	ETH_NOT_RECEIVED = 1,
	ETH_RECEIVED_MORE_DATA_AVAILABLE = 2,
};

enum Eth_FilterActionType : uint8_t { ETH_ADD_TO_FILTER = 0, ETH_REMOVE_FROM_FILTER = 1 };

enum EthTrcv_LinkStateType : uint8_t { ETHTRCV_LINK_STATE_DOWN = 0, ETHTRCV_LINK_STATE_ACTIVE = 1 };

enum EthTrcv_ModeType : uint8_t { ETHTRCV_MODE_DOWN = 0, ETHTRCV_MODE_ACTIVE = 1 };

enum EthTrcv_WakeupModeType : uint8_t {
	ETHTRCV_WUM_DISABLE = 0,
	ETHTRCV_WUM_ENABLE = 1,
	ETHTRCV_WUM_CLEAR = 2,
};

// The switch and port a management frame leaves or entered through.
struct EthSwt_MgmtInfoType {
	uint8_t SwitchIdx = 0;
	uint8_t SwitchPortIdx = 0;
};

// Signal quality of a transceiver or switch port: the latest sample and the extremes since the
// record was created or cleared.
struct EthIf_SignalQualityResultType {
	uint32_t ActualSignalQuality = 0;
	uint32_t HighestSignalQuality = 0;
	uint32_t LowestSignalQuality = 0;
};

// The tag protocol identifier of an IEEE 802.1Q VLAN tag.
inline constexpr uint16_t VlanTagProtocolId = 0x8100;

} // namespace AUTOSAR::Classic
