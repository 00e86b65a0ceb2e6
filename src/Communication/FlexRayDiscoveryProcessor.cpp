#include "Communication/FlexRayDiscoveryProcessor.h"

#include "Communication/FlexRayController.h"
#include "Communication/FlexRayDataLinkPDUPoint.h"
#include "Communication/FlexRayFrame.h"
#include "Core/Logger.h"
#include "Core/Numeric.h"
#include "Frames/FlexRayFrame.h"
#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "Runtime/FieldNames.h"

#include <array>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>

namespace Communication {

namespace {

namespace Tags = Runtime::FieldNames;

constexpr const char* LogTag = "FlexRayDiscoveryProcessor";

// Bits of the discovery key above the slot.
constexpr uint32_t ChannelB = 1u << 16;
constexpr uint32_t SymbolCAS = 1u << 17;
constexpr uint32_t SymbolWakeup = 1u << 18;
constexpr uint32_t SymbolUnknown = 1u << 19;
constexpr uint32_t Invalid = 1u << 20;
constexpr uint32_t NullFrame = 1u << 21;

// The attribute as T, converted exactly (NarrowingCastException otherwise); none when it is
// absent or not a number.
template <typename T>
std::optional<T> Read(const Runtime::Point& point, const Core::Tag& tag) {
	const auto value = point.GetAttribute(tag);
	if (const auto* number = value.GetNumeric())
		return number->To<T>();
	return std::nullopt;
}

// What of a point decides its frame.
struct Traffic {
	std::optional<int32_t> channel, crcStatus, headerCRCStatus;
	int32_t symbol = 0;
	bool nullFrame = false;
	std::optional<uint16_t> slot;

	static Traffic Of(const Runtime::Point& point) {
		Traffic t;
		t.channel = Read<int32_t>(point, Tags::Channel);
		t.crcStatus = Read<int32_t>(point, Tags::CRCStatus);
		t.headerCRCStatus = Read<int32_t>(point, Tags::HeaderCRCStatus);
		t.symbol = Read<int32_t>(point, Tags::Symbol).value_or(0);
		const auto nullValue = point.GetAttribute(Tags::IsNullFrame);
		const auto* nullNumber = nullValue.GetNumeric();
		t.nullFrame = nullNumber && nullNumber->IsNonZero();
		t.slot = Read<uint16_t>(point, Tags::SlotID);
		return t;
	}
	// The same from a FlexRay data-link point's own frame, whose fields are the point's
	// attributes of these names.
	static Traffic Of(const Frames::FlexRayFrame& frame) {
		Traffic t;
		t.channel = static_cast<int32_t>(frame.GetChannel());
		t.crcStatus = static_cast<int32_t>(frame.GetCRCStatus());
		t.headerCRCStatus = static_cast<int32_t>(frame.GetHeaderCRCStatus());
		t.symbol = static_cast<int32_t>(frame.GetSymbol());
		t.nullFrame = frame.GetIsNullFrame();
		t.slot = frame.GetSlotID();
		return t;
	}
	bool IsInvalid() const {
		const auto ok = static_cast<int32_t>(Frames::FlexRayCRCStatus::OK);
		return (crcStatus && *crcStatus != ok) || (headerCRCStatus && *headerCRCStatus != ok);
	}
	uint32_t Key() const {
		uint32_t key = slot.value_or(0);
		if (channel == static_cast<int32_t>(Frames::FlexRayChannel::B))
			key |= ChannelB;
		switch (static_cast<Frames::FlexRaySymbol>(symbol)) {
		case Frames::FlexRaySymbol::CAS:
			key |= SymbolCAS;
			break;
		case Frames::FlexRaySymbol::Wakeup:
			key |= SymbolWakeup;
			break;
		case Frames::FlexRaySymbol::Unknown:
			key |= SymbolUnknown;
			break;
		default:
			break;
		}
		if (IsInvalid())
			key |= Invalid;
		if (nullFrame)
			key |= NullFrame;
		return key;
	}
};

class FlexRayDiscoveryProcessorImpl final : public FlexRayDiscoveryProcessor {
public:
	~FlexRayDiscoveryProcessorImpl() override {
		for (auto& shard : shards) {
			std::unique_lock lock(shard.mutex);
			auto dropped = std::move(shard.frames);
			lock.unlock();
		}
	}

	SerializeResult Serialize() const override { return {}; }

	bool SubmitPoint(const Consuming& point) override {
		if (!point || point->Level().primary != Runtime::PointLevel::DataLinkPDU || point->Level().secondary != 0)
			return false;
		if (point->Traceable())
			return false;
		std::shared_ptr<FlexRayController> controller;
		const bool known = OfKnownController(*point);
		if (!known) {
			const auto controllerValue = point->GetAttribute(Tags::Controller);
			if (const auto* ref = controllerValue.GetObject())
				controller = std::dynamic_pointer_cast<FlexRayController>(ref->lock());
			if (!controller) {
				Core::Log(LogTag).w() << "Submitted point does not have a Controller, dropping";
				return false;
			}
			Remember(controller);
		}
		const auto traffic = known ? Traffic::Of(static_cast<const FlexRayDataLinkPDUPoint&>(*point).ReceivedFrame())
		                           : Traffic::Of(*point);
		const uint32_t key = traffic.Key();
		auto& shard = ShardOf(key);
		{
			std::shared_lock lock(shard.mutex);
			if (auto it = shard.frames.find(key); it != shard.frames.end()) {
				point->SetTraceable(it->second);
				return true;
			}
		}
		// A new key: the frame is named, made and initialised without the table lock
		// (initialising takes the resolver's lock), then entered unless another thread entered
		// one first. An entry always has its frame.
		if (!controller)
			controller = std::static_pointer_cast<FlexRayController>(
			    static_cast<const FlexRayDataLinkPDUPoint&>(*point).ControllerReference().lock());
		if (!controller) {
			Core::Log(LogTag).w() << "Submitted point does not have a Controller, dropping";
			return false;
		}
		if (!Reserve())
			return false;
		std::shared_ptr<FlexRayFrame> made;
		try {
			made = FlexRayFrame::New();
			made->Initialize(GetApplication(), Name(*point, *controller, traffic, key));
		} catch (...) {
			frameCount.fetch_sub(1, std::memory_order_relaxed);
			throw;
		}
		std::shared_ptr<FlexRayFrame> loser;
		{
			std::unique_lock lock(shard.mutex);
			auto [it, inserted] = shard.frames.try_emplace(key, made);
			if (!inserted)
				loser = std::move(made);
			point->SetTraceable(it->second);
		}
		if (loser)
			frameCount.fetch_sub(1, std::memory_order_relaxed);
		return true;
	}

	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Tagger; }

	std::size_t FrameCount() const override { return frameCount.load(std::memory_order_relaxed); }

protected:
	// Forgets the discovered frames (released after each lock).
	void EnvironmentInitialize() override {
		for (auto& shard : shards) {
			std::unordered_map<uint32_t, std::shared_ptr<FlexRayFrame>> forgotten;
			std::unique_lock lock(shard.mutex);
			forgotten.swap(shard.frames);
			frameCount.fetch_sub(forgotten.size(), std::memory_order_relaxed);
			lock.unlock();
		}
		limitWarned.store(false, std::memory_order_relaxed);
	}

private:
	// A FlexRay controller found in a point's "Controller" attribute, kept to recognise the
	// points of the same controller without taking a reference to it: threads that tag points
	// of one controller at once would otherwise all count references on one shared word.
	struct KnownController {
		const Controller* address;
		std::weak_ptr<Controller> reference; // tells whether the address still is that controller
	};
	static constexpr std::size_t KnownControllerLimit = 16;

	// Whether the point is a FlexRay data-link point whose own controller (its "Controller"
	// attribute while it lives) is the FlexRay controller remembered last and still alive.
	bool OfKnownController(const Runtime::Point& point) const {
		if (point.GetTypeInfo() != typeid(FlexRayDataLinkPDUPoint))
			return false;
		const auto* known = lastKnown.load(std::memory_order_acquire);
		if (!known)
			return false;
		const auto& flexRay = static_cast<const FlexRayDataLinkPDUPoint&>(point);
		return flexRay.ControllerAddress() == known->address && !known->reference.expired() &&
		       !flexRay.ControllerReference().expired();
	}

	// Remembers the controller unless it is remembered already; the records are never changed
	// or freed while the processor lives, so readers need no lock.
	void Remember(const std::shared_ptr<FlexRayController>& controller) {
		const Controller* address = controller.get();
		if (const auto* known = lastKnown.load(std::memory_order_acquire);
		    known && known->address == address && !known->reference.expired())
			return;
		std::lock_guard lock(knownMutex);
		if (knownControllers.size() >= KnownControllerLimit)
			return;
		knownControllers.push_back({address, controller});
		lastKnown.store(&knownControllers.back(), std::memory_order_release);
	}

	// Counts a frame about to be made; false (with one warning per environment) at the limit.
	bool Reserve() {
		if (frameCount.fetch_add(1, std::memory_order_relaxed) < DefaultFrameLimit)
			return true;
		frameCount.fetch_sub(1, std::memory_order_relaxed);
		if (!limitWarned.exchange(true, std::memory_order_relaxed))
			Core::Log(LogTag).w() << ID() << " discovered " << DefaultFrameLimit
			                      << " FlexRay frames, its limit; traffic of further slots is not tagged";
		return false;
	}

	// "<channel> Channel: A " or "B ", then what the traffic is: "Slot: 12", "Slot: 12 (NULL)",
	// "Invalid Frame", "Wakeup Symbol", "Unknown Symbol", "CAS", or the description of a
	// transmit buffer without a slot ("Base Cycle: 0 Repetition: 4 Update"); nothing (and no
	// blank) for a symbol of no known kind.
	static std::string Name(const Runtime::Point& point, const Controller& controller, const Traffic& traffic,
	                        uint32_t key) {
		std::string name = controller.ChannelName().value_or(controller.ID());
		name += " Channel: ";
		name += (key & ChannelB) ? "B " : "A ";
		switch (traffic.symbol) {
		case static_cast<int32_t>(Frames::FlexRaySymbol::Wakeup):
			name += "Wakeup Symbol";
			break;
		case static_cast<int32_t>(Frames::FlexRaySymbol::NONE):
			if (traffic.IsInvalid()) {
				name += "Invalid Frame";
			} else if (traffic.slot) {
				name += "Slot: " + std::to_string(*traffic.slot);
				if (traffic.nullFrame)
					name += " (NULL)";
			} else {
				if (auto base = Read<uint8_t>(point, Tags::BaseCycle))
					name += "Base Cycle: " + std::to_string(*base) + " ";
				if (auto repetition = Read<uint8_t>(point, Tags::CycleRepetition))
					name += "Repetition: " + std::to_string(*repetition) + " ";
				const auto mode = Read<uint8_t>(point, Tags::UpdateMode);
				name += mode == static_cast<uint8_t>(Frames::FlexRayTransmitBufferUpdate::Mode::Clear) ? "Clear"
				                                                                                         : "Update";
			}
			break;
		case static_cast<int32_t>(Frames::FlexRaySymbol::Unknown):
			name += "Unknown Symbol";
			break;
		case static_cast<int32_t>(Frames::FlexRaySymbol::CAS):
			name += "CAS";
			break;
		default:
			// An object ID cannot end in a blank: a symbol of no known kind ends the name with
			// the channel letter.
			name.pop_back();
			break;
		}
		return name;
	}

	// The frame table, split by key so that lookups of different slots on several threads do
	// not share a lock. Every entry holds its frame.
	struct alignas(64) Shard {
		mutable std::shared_mutex mutex;
		std::unordered_map<uint32_t, std::shared_ptr<FlexRayFrame>> frames;
	};
	Shard& ShardOf(uint32_t key) { return shards[(key * 0x9E3779B1u) >> 26]; }

	std::array<Shard, 64> shards;
	std::mutex knownMutex; // appending to knownControllers
	std::deque<KnownController> knownControllers;
	std::atomic<const KnownController*> lastKnown{nullptr};
	std::atomic<std::size_t> frameCount{0}; // frames of all shards and frames being made
	std::atomic<bool> limitWarned{false};
};

} // namespace

std::shared_ptr<FlexRayDiscoveryProcessor> FlexRayDiscoveryProcessor::New() {
	return std::make_shared<FlexRayDiscoveryProcessorImpl>();
}

} // namespace Communication
