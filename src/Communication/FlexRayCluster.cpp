#include "Communication/FlexRayCluster.h"

#include "Communication/ClusterBase.h"
#include "Communication/FlexRayChannel.h"

#include <cstdint>

namespace Communication {

namespace {

// Whole seconds as microseconds; 64 bits hold every 32-bit count of seconds.
uint64_t Microseconds(uint32_t seconds) { return static_cast<uint64_t>(seconds) * 1'000'000u; }

class FlexRayClusterImpl final : public ClusterBase<FlexRayCluster, FlexRayChannel> {
public:
	FlexRayClusterImpl() = default;
	explicit FlexRayClusterImpl(const Configuration& config) : ClusterBase(config) {}

	Frames::FlexRayClusterConfiguration GlobalConfiguration() const override {
		Frames::FlexRayClusterConfiguration out;
		auto lock = LockConfigurationRead();
		const auto& c = configuration;
		out.ActionPointOffset = static_cast<uint8_t>(c.actionpointoffset());
		out.CASRxLowMax = static_cast<uint8_t>(c.casrxlowmax());
		out.ColdStartAttempts = static_cast<uint8_t>(c.coldstartattempts());
		out.CycleDurationMicroSec = static_cast<uint16_t>(Microseconds(c.cycledurationsec()));
		out.DynamicSlotIdlePhaseMinislots = static_cast<uint8_t>(c.dynamicslotidlephaseminislots());
		out.ListenNoiseMacroticks = static_cast<uint8_t>(c.listennoisemacroticks());
		out.MacroticksPerCycle = static_cast<uint16_t>(c.macrotickspercycle());
		out.MacrotickDurationMicroSec = static_cast<uint8_t>(Microseconds(c.macrotickdurationsec()));
		out.MaxWithoutClockCorrectionFatal = static_cast<uint8_t>(c.maxwithoutclockcorrectionfatal());
		out.MaxWithoutClockCorrectionPassive = static_cast<uint8_t>(c.maxwithoutclockcorrectionpassive());
		out.MinislotActionPointOffsetMacroticks = static_cast<uint8_t>(c.minislotactionpointoffsetmacroticks());
		out.MinislotDurationMacroticks = static_cast<uint8_t>(c.minislotdurationmacroticks());
		out.NetworkIdleTimeMacroticks = static_cast<uint16_t>(c.networkidletimemacroticks());
		out.NetworkManagementVectorLengthBytes = static_cast<uint8_t>(c.networkmanagementvectorlengthbytes());
		out.NumberOfMinislots = static_cast<uint16_t>(c.numberofminislots());
		out.NumberOfStaticSlots = static_cast<uint16_t>(c.numberofstaticslots());
		out.OffsetCorrectionStartMacroticks = static_cast<uint16_t>(c.offsetcorrectionstartmacroticks());
		out.PayloadLengthOfStaticSlotInWords = static_cast<uint8_t>(c.payloadlengthofstaticslotinwords());
		out.StaticSlotMacroticks = static_cast<uint16_t>(c.staticslotmacroticks());
		out.SymbolWindowMacroticks = c.symbolwindowmacroticks();
		out.SymbolWindowActionPointOffsetMacroticks = c.symbolwindowactionpointoffsetmacroticks();
		out.SyncFrameIDCountMax = static_cast<uint8_t>(c.syncframeidcountmax());
		out.TransmissionStartSequenceDurationBits = static_cast<uint8_t>(c.transmissionstartsequencedurationbits());
		out.WakeupRxIdleBits = static_cast<uint8_t>(c.wakeuprxidlebits());
		out.WakeupRxLowBits = static_cast<uint8_t>(c.wakeuprxlowbits());
		out.WakeupRxWindowBits = static_cast<uint16_t>(c.wakeuprxwindowbits());
		out.WakeupTxActiveBits = static_cast<uint8_t>(c.wakeuptxactivebits());
		out.WakeupTxIdleBits = static_cast<uint8_t>(c.wakeuptxidlebits());
		return out;
	}
};

} // namespace

std::shared_ptr<FlexRayCluster> FlexRayCluster::New(const Configuration& config) {
	return std::make_shared<FlexRayClusterImpl>(config);
}

} // namespace Communication
