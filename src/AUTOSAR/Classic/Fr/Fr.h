#pragma once
// The FlexRay driver of a virtual AUTOSAR Classic ECU, one module per element of the ECU
// configuration's repeated `Fr` field (its position is the driver's global instance id). The
// driver drives no communication controller: it keeps the L-PDU tables of the FlexRay interface
// configuration, publishes the AUTOSAR Fr API in its instance's FrLinkScope, hands every L-PDU
// to be transmitted to the simulated bus through the table's OnTxLPdu callback and queues the
// frames the simulation delivers (VXO_RxIndication) per L-PDU until the FlexRay interface takes
// them.
//
// Also defines the driver API's records and enumerations that the FlexRay interface shares.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Types.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace AUTOSAR::Classic {

class ECUConfiguration;

enum Fr_ChannelType : uint8_t { FR_CHANNEL_A = 1, FR_CHANNEL_B = 2, FR_CHANNEL_AB = 3 };
enum Fr_TxLPduStatusType : uint8_t { FR_TRANSMITTED = 0, FR_NOT_TRANSMITTED = 2, FR_TRANSMITTED_CONFLICT = 26 };
enum Fr_RxLPduStatusType : uint8_t { FR_RECEIVED = 0, FR_NOT_RECEIVED = 1, FR_RECEIVED_MORE_DATA_AVAILABLE = 2 };

// The protocol-operation-control status of a controller; the driver never reports one.
struct Fr_POCStatusType {
	uint8_t CHIHaltRequest = 0;
	uint8_t CHIReadyRequest = 0;
	uint8_t ColdstartNoise = 0;
	uint8_t ErrorMode = 0;
	uint8_t Freeze = 0;
	uint8_t SlotMode = 0;
	uint8_t StartupState = 0;
	uint8_t State = 0;
	uint8_t WakeupStatus = 0;
};

// Where an L-PDU was sent or received; the driver never fills one.
struct Fr_SlotAssignmentType {
	uint8_t Cycle = 0;
	uint16_t SlotId = 0;
	Fr_ChannelType channelId = FR_CHANNEL_A;
};

class Fr : public BSW {
public:
	// A development error of the driver; the text is the report's additional information.
	class DevelopmentError : public std::logic_error {
	public:
		using std::logic_error::logic_error;
	};

	// std::invalid_argument when the configuration was not made by ECUConfiguration::New;
	// DevelopmentError when the configuration's Fr list has no element at the index.
	static std::shared_ptr<Fr> Create(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId);
};

} // namespace AUTOSAR::Classic
