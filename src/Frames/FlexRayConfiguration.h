#pragma once

#include <cstdint>

namespace Frames {

// The parameters every node of a FlexRay cluster shares. A plain value record, copied whole;
// a new record is all zero. Nothing checks the values against each other or the protocol.
struct FlexRayClusterConfiguration {
	uint8_t ActionPointOffset = 0;
	uint8_t CASRxLowMax = 0;
	uint8_t ColdStartAttempts = 0;
	uint16_t CycleDurationMicroSec = 0;
	uint8_t DynamicSlotIdlePhaseMinislots = 0;
	uint8_t ListenNoiseMacroticks = 0;
	uint16_t MacroticksPerCycle = 0;
	uint8_t MacrotickDurationMicroSec = 0;
	uint8_t MaxWithoutClockCorrectionFatal = 0;
	uint8_t MaxWithoutClockCorrectionPassive = 0;
	uint8_t MinislotActionPointOffsetMacroticks = 0;
	uint8_t MinislotDurationMacroticks = 0;
	uint16_t NetworkIdleTimeMacroticks = 0;
	uint8_t NetworkManagementVectorLengthBytes = 0;
	uint16_t NumberOfMinislots = 0;
	uint16_t NumberOfStaticSlots = 0;
	uint16_t OffsetCorrectionStartMacroticks = 0;
	uint8_t PayloadLengthOfStaticSlotInWords = 0;
	uint16_t StaticSlotMacroticks = 0;
	uint32_t SymbolWindowMacroticks = 0;
	uint32_t SymbolWindowActionPointOffsetMacroticks = 0;
	uint8_t SyncFrameIDCountMax = 0;
	uint8_t TransmissionStartSequenceDurationBits = 0;
	uint8_t WakeupRxIdleBits = 0;
	uint8_t WakeupRxLowBits = 0;
	uint16_t WakeupRxWindowBits = 0;
	uint8_t WakeupTxActiveBits = 0;
	uint8_t WakeupTxIdleBits = 0;

	bool operator==(const FlexRayClusterConfiguration&) const = default;
};

// The parameters of one FlexRay communication controller (CC), with a full copy of the cluster
// parameters. A plain value record, copied whole; a new record is all zero and false.
struct FlexRayCCConfiguration {
	uint16_t AcceptStartupRangeMicroticks = 0;
	bool AllowHaltDueToClock = false;
	uint8_t AllowPassiveToActiveCyclePairs = 0;
	uint8_t ClusterDriftDamping = 0;
	bool ChannelA = false;
	bool ChannelB = false;
	uint8_t DecodingCorrectionMicroticks = 0;
	uint8_t DelayCompensationAMicroticks = 0;
	uint8_t DelayCompensationBMicroticks = 0;
	uint8_t ExternOffsetCorrectionControl = 0;
	uint8_t ExternRateCorrectionControl = 0;
	uint8_t ExternOffsetCorrectionMicroticks = 0;
	uint8_t ExternRateCorrectionMicroticks = 0;
	uint16_t KeySlotID = 0;
	bool KeySlotOnlyEnabled = false;
	bool KeySlotUsedForStartup = false;
	bool KeySlotUsedForSync = false;
	uint16_t LatestTxMinislot = 0;
	uint32_t ListenTimeout = 0;
	uint8_t MacroInitialOffsetA = 0;
	uint8_t MacroInitialOffsetB = 0;
	uint8_t MicroInitialOffsetA = 0;
	uint8_t MicroInitialOffsetB = 0;
	uint32_t MicroPerCycle = 0;
	bool MTSOnA = false;
	bool MTSOnB = false;
	uint16_t OffsetCorrectionOutMicroticks = 0;
	uint16_t RateCorrectionOutMicroticks = 0;
	uint16_t SecondKeySlotID = 0;
	bool TwoKeySlotMode = false;
	uint8_t WakeupPattern = 0;
	bool WakeupOnChannelB = false;
	FlexRayClusterConfiguration GlobalConfiguration;

	bool operator==(const FlexRayCCConfiguration&) const = default;
};

} // namespace Frames
