#pragma once
// The implementations of the events of Part 24.103; each reports its interface as its type.

#include "Frames/CANErrorCountsEvent.h"
#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "Frames/SimResetEvent.h"

namespace Frames {

class CANErrorCountsEventImpl final : public CANErrorCountsEvent {
public:
	CANErrorCountsEventImpl(Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
	                        std::shared_ptr<NetworkIdentifier> network, uint8_t tec, uint8_t rec, bool busOff) noexcept
	    : timestamp(timestamp), source(std::move(source)), network(std::move(network)), tec(tec), rec(rec),
	      busOff(busOff) {}

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

	uint8_t TransmitErrorCount() const override { return tec; }
	uint8_t ReceiveErrorCount() const override { return rec; }
	bool BusOff() const override { return busOff; }

private:
	AtomicTimestamp timestamp;
	const std::shared_ptr<SourceIdentifier> source;
	const std::shared_ptr<NetworkIdentifier> network;
	const uint8_t tec;
	const uint8_t rec;
	const bool busOff;
};

class FlexRayTransmitBufferUpdateImpl final : public FlexRayTransmitBufferUpdate {
public:
	struct Fields {
		uint8_t baseCycle = 0;
		uint8_t cycleRepetition = 0;
		Mode mode = Mode::OneShot;
		FlexRayChannel channel = FlexRayChannel::A;
		bool isDynamic = false;
		bool isKeySlot = false;
		bool isSync = false;
		bool isStartup = false;
		bool isNetworkManagement = false;
		uint16_t slotID = 0;
	};

	FlexRayTransmitBufferUpdateImpl(const Fields& fields, Core::BytesView data, Runtime::Timestamp timestamp,
	                                std::shared_ptr<SourceIdentifier> source,
	                                std::shared_ptr<NetworkIdentifier> network) noexcept
	    : fields(fields), data(std::move(data)), timestamp(timestamp), source(std::move(source)),
	      network(std::move(network)) {}

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

	uint8_t BaseCycle() const override { return fields.baseCycle; }
	uint8_t CycleRepetition() const override { return fields.cycleRepetition; }
	uint16_t SlotID() const override { return fields.slotID; }
	Mode GetMode() const override { return fields.mode; }
	FlexRayChannel Channel() const override { return fields.channel; }
	bool IsDynamic() const override { return fields.isDynamic; }
	bool IsKeySlot() const override { return fields.isKeySlot; }
	bool IsSync() const override { return fields.isSync; }
	bool IsStartup() const override { return fields.isStartup; }
	bool IsNetworkManagementFrame() const override { return fields.isNetworkManagement; }
	Core::BytesView Data() const override { return data; }

private:
	const Fields fields;
	const Core::BytesView data;
	AtomicTimestamp timestamp;
	const std::shared_ptr<SourceIdentifier> source;
	const std::shared_ptr<NetworkIdentifier> network;
};

class SimResetEventImpl final : public SimResetEvent {
public:
	SimResetEventImpl(Runtime::Timestamp timestamp, std::shared_ptr<SourceIdentifier> source,
	                  std::shared_ptr<NetworkIdentifier> network) noexcept
	    : timestamp(timestamp), source(std::move(source)), network(std::move(network)) {}

	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return network; }

private:
	AtomicTimestamp timestamp;
	const std::shared_ptr<SourceIdentifier> source;
	const std::shared_ptr<NetworkIdentifier> network;
};

} // namespace Frames
