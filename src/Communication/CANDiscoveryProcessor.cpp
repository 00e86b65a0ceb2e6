#include "Communication/CANDiscoveryProcessor.h"

#include "Communication/CANErrorCountsPoint.h"
#include "Communication/CANFrame.h"
#include "Communication/Controller.h"
#include "Core/Logger.h"
#include "Core/Numeric.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/Identifier.h"
#include "Runtime/FieldNames.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace Communication {

namespace {

namespace Tags = Runtime::FieldNames;

constexpr std::size_t DefaultFrameLimit = 65536;

Core::Log Warning() { return Core::Log("CANDiscoveryProcessor"); }

// A flag attribute as an optional signed 32-bit number (checked narrowing); absent unless a number.
std::optional<int32_t> OptionalInt(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	if (const auto* number = value.GetNumeric())
		return number->To<int32_t>();
	return std::nullopt;
}

class CANDiscoveryProcessorImpl final : public CANDiscoveryProcessor {
public:
	~CANDiscoveryProcessorImpl() override {
		for (auto& shard : shards) {
			std::unique_lock lock(shard.mutex);
			auto dropped = std::move(shard.frames);
			lock.unlock();
		}
		std::unique_lock lock(tableMutex);
		auto dropStates = std::move(errorStates);
		lock.unlock();
	}

	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point || point->Level().primary != Runtime::PointLevel::DataLinkPDU || point->Level().secondary != 0)
			return false;
		const auto wire = point->GetAttribute(Tags::WireType);
		if (const auto* number = wire.GetNumeric(); number && *number == Core::Numeric(int32_t{2}))
			return TagFrame(*point);
		if (point->GetAttribute(Tags::TEC).GetNumeric())
			return TagErrorCount(*point);
		return false;
	}

	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Tagger; }

	std::size_t FrameLimit() const override { return frameLimit.load(std::memory_order_relaxed); }
	void SetFrameLimit(std::size_t limit) override { frameLimit.store(limit, std::memory_order_relaxed); }
	std::size_t FrameCount() const override { return frameCount.load(std::memory_order_relaxed); }

protected:
	// Forgets the discovered frames (released after each lock); the error states stay.
	void EnvironmentInitialize() override {
		for (auto& shard : shards) {
			std::unordered_map<uint32_t, std::shared_ptr<CANFrame>> forgotten;
			std::unique_lock lock(shard.mutex);
			forgotten.swap(shard.frames);
			frameCount.fetch_sub(forgotten.size(), std::memory_order_relaxed);
			lock.unlock();
		}
		limitWarned.store(false, std::memory_order_relaxed);
	}

private:
	bool TagFrame(Runtime::Point& point) {
		if (point.Traceable())
			return false;
		const auto arbIDValue = point.GetAttribute(Tags::ArbID);
		const auto* arbIDNumber = arbIDValue.GetNumeric();
		if (!arbIDNumber) {
			Warning().w() << "Got a CAN Network PDU with no ArbID attribute, dropping";
			return false;
		}
		const auto arbID = arbIDNumber->To<uint32_t>();
		const bool extended = OptionalInt(point, Tags::IsExtended).value_or(0) > 0;
		const bool fd = OptionalInt(point, Tags::IsCANFD).value_or(0) > 0;
		const bool brs = OptionalInt(point, Tags::BaudrateSwitch).value_or(0) > 0;
		const auto remoteValue = OptionalInt(point, Tags::IsRemote);
		const bool remote = remoteValue.value_or(0) > 0;
		if (!extended && arbID > 0x7FF) {
			Warning().w() << "Got a standard CAN Network PDU with ArbID larger than 11-bit, dropping";
			return false;
		}
		if (extended && arbID > 0x1FFFFFFF) {
			Warning().w() << "Got an extended CAN Network PDU with ArbID larger than 29-bit, dropping";
			return false;
		}
		if (remoteValue && remote && fd) {
			Warning().w() << "Got a CAN FD CAN Network PDU with RTR set, not possible, dropping";
			return false;
		}
		const uint32_t key = arbID | (fd ? 1u << 29 : 0u) | (extended ? 1u << 30 : 0u) | (brs || remote ? 1u << 31 : 0u);
		auto& shard = ShardOf(key);
		{
			std::shared_lock lock(shard.mutex);
			if (auto it = shard.frames.find(key); it != shard.frames.end() && it->second) {
				point.SetTraceable(it->second);
				return true;
			}
		}
		{
			std::unique_lock lock(shard.mutex);
			auto it = shard.frames.find(key);
			if (it == shard.frames.end()) {
				const auto limit = frameLimit.load(std::memory_order_relaxed);
				if (frameCount.fetch_add(1, std::memory_order_relaxed) >= limit) {
					frameCount.fetch_sub(1, std::memory_order_relaxed);
					lock.unlock();
					if (!limitWarned.exchange(true, std::memory_order_relaxed))
						Warning().w() << ID() << " discovered " << limit
						              << " CAN frames, its limit; traffic of further identifiers is not tagged";
					return false;
				}
				shard.frames.emplace(key, nullptr);
			} else if (it->second) {
				point.SetTraceable(it->second);
				return true;
			}
		}
		// The frame is made and initialised without the table lock (initialising takes the
		// resolver's lock); of two threads making the same frame, the first stored wins.
		std::shared_ptr<Controller> controller;
		const auto controllerValue = point.GetAttribute(Tags::Controller);
		if (const auto* ref = controllerValue.GetObject())
			controller = std::dynamic_pointer_cast<Controller>(ref->lock());
		if (!controller) {
			Warning().w() << "Submitted point does not have a Controller, dropping";
			return false;
		}
		auto made = CANFrame::New();
		made->Initialize(GetApplication(), Name(*controller, arbID, extended, fd, brs, remote));
		std::shared_ptr<CANFrame> loser;
		{
			std::unique_lock lock(shard.mutex);
			auto& slot = shard.frames[key];
			if (slot)
				loser = std::move(made);
			else
				slot = made;
			point.SetTraceable(slot);
		}
		return true;
	}

	// The channel (or the controller's ID), " $" or " x", the identifier in upper-case hex and
	// the format: "Body $7DF", "Body x123 (FD)", "Body $123 (FD No-BRS)", "Body $100 (RTR)".
	static std::string Name(const Controller& controller, uint32_t arbID, bool extended, bool fd, bool brs, bool remote) {
		std::string name = controller.ChannelName().value_or(controller.ID());
		char id[16];
		std::snprintf(id, sizeof(id), "%X", static_cast<unsigned>(arbID));
		name += extended ? " x" : " $";
		name += id;
		if (fd)
			name += brs ? " (FD)" : " (FD No-BRS)";
		if (remote)
			name += " (RTR)";
		return name;
	}

	bool TagErrorCount(Runtime::Point& point) {
		if (point.Traceable())
			return false;
		auto* counts = dynamic_cast<CANErrorCountsPoint*>(&point);
		if (!counts) {
			Warning().w() << "Unable to tag a CAN Error Count with an unknown Point type";
			return false;
		}
		auto event = std::dynamic_pointer_cast<Frames::CANErrorCountsEvent>(counts->NetworkEvent());
		if (!event) {
			Warning().w() << "Unable to tag a CAN Error Count with an unknown underlying event";
			return false;
		}
		auto network = event->GetNetwork();
		if (!network) {
			Warning().w() << "Unable to tag a CAN Error Count with no network";
			return false;
		}
		const auto text = network->Description();
		if (text.empty())
			return false;
		{
			std::shared_lock lock(tableMutex);
			if (auto it = errorStates.find(text); it != errorStates.end() && it->second) {
				point.SetTraceable(it->second);
				return true;
			}
		}
		auto made = std::make_shared<Runtime::GenericTraceable>();
		made->Initialize(GetApplication(), text + " Controller Error State");
		std::shared_ptr<Runtime::Traceable> loser;
		{
			std::unique_lock lock(tableMutex);
			auto& slot = errorStates[text];
			if (slot)
				loser = std::move(made);
			else
				slot = std::move(made);
			point.SetTraceable(slot);
		}
		return true;
	}

	// The frame table, split by key so that lookups of different identifiers on several threads
	// do not share a lock. A value may be empty: the entry is made before its frame.
	struct alignas(64) Shard {
		mutable std::shared_mutex mutex;
		std::unordered_map<uint32_t, std::shared_ptr<CANFrame>> frames;
	};
	Shard& ShardOf(uint32_t key) { return shards[(key * 0x9E3779B1u) >> 28]; }

	std::array<Shard, 16> shards;
	std::atomic<std::size_t> frameCount{0}; // entries of all shards
	std::atomic<std::size_t> frameLimit{DefaultFrameLimit};
	std::atomic<bool> limitWarned{false};
	mutable std::shared_mutex tableMutex; // the error-state table
	std::unordered_map<std::string, std::shared_ptr<Runtime::Traceable>> errorStates;
};

} // namespace

std::shared_ptr<CANDiscoveryProcessor> CANDiscoveryProcessor::New() {
	return std::make_shared<CANDiscoveryProcessorImpl>();
}

} // namespace Communication
