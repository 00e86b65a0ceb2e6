#include "Communication/FlexRayController.h"

#include "Communication/ChannelSupport.h"
#include "Communication/ControllerBase.h"
#include "Communication/FlexRayConnector.h"
#include "Communication/FlexRayDiscoveryProcessor.h"
#include "Frames/FlexRayDriver.h"
#include "Frames/FlexRayTransmitBufferUpdate.h"
#include "Runtime/Scheduler.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Communication {

namespace {

constexpr const char* LogTag = "FlexRay Controller";

// What stands in for the CC until the controller attaches to a driver. The configuration and
// the flags are guarded by the controller's configuration lock, the recorded updates by the
// CC's own mutex.
struct SimulatedCC {
	std::mutex mutex;
	Frames::FlexRayCCConfiguration configuration;
	// The recorded updates in the order recorded, and their positions by base cycle,
	// repetition and slot (updates of one buffer agree on these; see Matches).
	std::vector<std::shared_ptr<Frames::FlexRayTransmitBufferUpdate>> transmitBuffers;
	std::unordered_map<uint32_t, std::vector<std::size_t>> positions;
	bool startWhenGoingOnline = false;
	bool allowColdstart = false;
	bool wakeupBeforeStart = false;

	static uint32_t Key(const Frames::FlexRayTransmitBufferUpdate& update) {
		return uint32_t(update.BaseCycle()) << 24 | uint32_t(update.CycleRepetition()) << 16 | update.SlotID();
	}
};

class FlexRayControllerImpl final
    : public ControllerBase<FlexRayController, FlexRayConnector, Frames::FlexRayDriver, FlexRayDiscoveryProcessor> {
public:
	explicit FlexRayControllerImpl(const Configuration& config)
	    : ControllerBase(config) {
		simulated.Store(std::make_shared<SimulatedCC>());
	}

	Frames::FlexRayCCConfiguration GetCCConfiguration() const override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver()) {
			const auto entries = driver->GetCCEntries();
			const uint32_t index = configuration.indexwithindriver();
			if (index >= entries.size())
				throw std::runtime_error("FlexRayController GetCCConfiguration: CC went away");
			return entries[index].Configuration;
		}
		return Simulated("GetCCConfiguration").configuration;
	}
	void SetCCConfiguration(Frames::FlexRayCCConfiguration value) override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver())
			return driver->SetCCConfiguration(Index("SetCCConfiguration"), value);
		Simulated("SetCCConfiguration").configuration = value;
	}
	void Start() override {
		{
			auto lock = LockConfigurationRead();
			if (auto driver = HeldDriver())
				return driver->Start(Index("Start"));
			Simulated("Start");
		}
		Core::Log(LogTag).o() << "Simulation beginning";
	}
	void Halt() override {
		{
			auto lock = LockConfigurationRead();
			if (auto driver = HeldDriver())
				return driver->Halt(Index("Halt"));
			Simulated("Halt");
		}
		Core::Log(LogTag).o() << "Simulation halted";
	}
	bool GetStartWhenGoingOnline() const override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver())
			return driver->GetStartWhenGoingOnline(Index("GetStartWhenGoingOnline"));
		return Simulated("GetStartWhenGoingOnline").startWhenGoingOnline;
	}
	void SetStartWhenGoingOnline(bool enable) override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver())
			return driver->SetStartWhenGoingOnline(Index("SetStartWhenGoingOnline"), enable);
		Simulated("SetStartWhenGoingOnline").startWhenGoingOnline = enable;
	}
	bool GetAllowColdstart() const override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver())
			return driver->GetAllowColdstart(Index("GetAllowColdstart"));
		return Simulated("GetAllowColdstart").allowColdstart;
	}
	void SetAllowColdstart(bool enable) override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver())
			return driver->SetAllowColdstart(Index("SetAllowColdstart"), enable);
		Simulated("SetAllowColdstart").allowColdstart = enable;
	}
	bool GetWakeupBeforeStart() const override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver())
			return driver->GetWakeupBeforeStart(Index("GetWakeupBeforeStart"));
		return Simulated("GetWakeupBeforeStart").wakeupBeforeStart;
	}
	void SetWakeupBeforeStart(bool enable) override {
		auto lock = LockConfigurationRead();
		if (auto driver = HeldDriver())
			return driver->SetWakeupBeforeStart(Index("SetWakeupBeforeStart"), enable);
		Simulated("SetWakeupBeforeStart").wakeupBeforeStart = enable;
	}

	std::shared_ptr<Frames::FlexRayDriver> Driver() const override { return HeldDriver(); }
	bool IsSimulated() const override { return simulated.Load() != nullptr; }

	// A transmit-buffer update is offered to every connector's EgressImmediate (a connector that
	// throws counts as Rejected, and the others are still offered), then recorded in the
	// simulated CC unless one rejected it, announced unless one forwarded it. Every other event
	// goes to the connectors' Egress, as on every bus.
	void SubmitEvent(const Event& event) override {
		auto update = Frames::InterfaceCast<Frames::FlexRayTransmitBufferUpdate>(event);
		if (!update) {
			Forward(event);
			return;
		}
		auto highest = IngressActions::Ignored;
		for (const auto& connector : Connectors()) {
			IngressActions vote;
			try {
				vote = connector->EgressImmediate(event);
			} catch (const std::exception& e) {
				vote = IngressActions::Rejected;
				EgressFailed(*connector, e.what());
			}
			if (static_cast<int32_t>(vote) > static_cast<int32_t>(highest))
				highest = vote;
		}
		if (highest == IngressActions::Rejected)
			return;
		UpdateTransmitBuffer(update, highest != IngressActions::Forwarded);
	}

	// Records the update in the simulated CC, replacing the one of the same message buffer;
	// a new buffer is announced when asked. Nothing without a simulated CC.
	void UpdateTransmitBuffer(const std::shared_ptr<Frames::FlexRayTransmitBufferUpdate>& update, bool announce) {
		auto cc = simulated.Load();
		if (!cc)
			return;
		auto* scheduler = GetScheduler();
		if (!scheduler)
			throw std::runtime_error("FlexRayController uninitialized in UpdateTransmitBuffer");
		std::shared_ptr<Frames::FlexRayTransmitBufferUpdate> replaced; // released after the lock
		{
			std::lock_guard lock(cc->mutex);
			auto& candidates = cc->positions[SimulatedCC::Key(*update)];
			for (auto position : candidates)
				if (auto& recorded = cc->transmitBuffers[position]; recorded->Matches(*update)) {
					replaced = std::exchange(recorded, update);
					return;
				}
			candidates.push_back(cc->transmitBuffers.size());
			cc->transmitBuffers.push_back(update);
		}
		// Written after the lock: log listeners may be anyone's code.
		if (announce)
			scheduler->Log(LogTag).o() << ID() << " begins simulation for " << unsigned(update->BaseCycle()) << "|"
			                           << unsigned(update->CycleRepetition());
	}

	// Leaves simulation for good, then bridges the driver as every bus does.
	void AttachToDriver(const std::shared_ptr<Frames::FlexRayDriver>& attached) override {
		std::shared_ptr<SimulatedCC> discarded;
		{
			auto lock = LockConfigurationRead();
			discarded = simulated.Exchange(nullptr);
		}
		if (discarded) {
			// Waits for an update being recorded; what it holds is released after the lock.
			std::unique_lock lock(discarded->mutex);
			auto buffers = std::move(discarded->transmitBuffers);
			discarded->positions.clear();
			lock.unlock();
		}
		ControllerBase::AttachToDriver(attached);
	}

protected:
	// Only the first CC of a driver joins the bus: the others keep their simulated CC.
	void ComponentStart() override {
		uint32_t index;
		{
			auto lock = LockConfigurationRead();
			index = configuration.indexwithindriver();
		}
		if (index == 0)
			ControllerBase::ComponentStart();
	}

private:
	// The driver's index of the CC; an index that does not fit 8 bits names no CC of this
	// controller and is refused.
	uint8_t Index(const char* operation) const {
		const uint32_t index = configuration.indexwithindriver();
		if (index > 255)
			throw std::runtime_error(std::string("FlexRayController ") + operation + ": IndexWithinDriver " +
			                         std::to_string(index) + " is above 255");
		return static_cast<uint8_t>(index);
	}

	// The simulated CC, for a caller holding the configuration lock.
	SimulatedCC& Simulated(const char* operation) const {
		auto cc = simulated.Load();
		if (!cc)
			throw std::runtime_error(std::string("FlexRayController ") + operation + ": Driver went away");
		// Only AttachToDriver drops the CC, under the configuration lock the caller holds.
		return *cc;
	}

	void EgressFailed(const Connector& connector, const char* what) {
		std::optional<uint64_t> report;
		{
			std::lock_guard lock(failureMutex);
			report = egressFailures[&connector].Occurred(std::chrono::steady_clock::now());
		}
		if (report)
			Core::Log(LogTag).e() << "EgressImmediate of " << connector.ID() << " on " << ID() << " failed: " << what;
	}

	SharedSlot<SimulatedCC> simulated;
	std::mutex failureMutex;
	std::unordered_map<const Connector*, ChannelDetail::RateLimit> egressFailures;
};

} // namespace

std::shared_ptr<FlexRayController> FlexRayController::New(const Configuration& config) {
	return std::make_shared<FlexRayControllerImpl>(config);
}

} // namespace Communication
