#include "Frames/BufferSourceImpl.h"

#include "Core/Logger.h"
#include "Core/Rollback.h"
#include "Frames/Buffer.h"
#include "Frames/BufferDrivers.h"
#include "Frames/BufferOpener.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/Driver.h"
#include "Frames/Identifier.h"
#include "Frames/NetworkEvent.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Frames {

namespace {

using EState = Source::StateMessage::EState;

// Makes scheduler time in stepped mode jump to the next due frame of its source, which it keeps
// alive while the scheduler holds the ticker.
class BufferSourceSchedulerTicker final : public Runtime::SchedulerTicker {
public:
	explicit BufferSourceSchedulerTicker(std::shared_ptr<BufferSourceImpl> source) : source(std::move(source)) {}
	const std::type_info& GetTypeInfo() const override { return typeid(Runtime::SchedulerTicker); }
	std::optional<std::chrono::microseconds> GetNextTimeAdvance(Runtime::Scheduler*) override {
		return source->NextAdvance();
	}

private:
	const std::shared_ptr<BufferSourceImpl> source;
};

} // namespace

BufferSourceImpl::BufferSourceImpl(std::shared_ptr<Frames::Buffer> buffer) : buffer(std::move(buffer)) {
	std::string description, type, unique;
	if (this->buffer) {
		auto identifier = this->buffer->Identifer();
		description = identifier ? identifier->ToString() : std::string();
		type = "Simulation " + this->buffer->TypeString();
		unique = this->buffer->FileName();
	}
	UpdateState([&](StateMessage& s) {
		s.set_sourcedescription(description);
		s.set_typestring(type);
		s.set_uniqueidentifierstring(unique);
		s.set_state(EState::Source_EState_Ready);
	});
}

BufferSourceImpl::BufferSourceImpl(std::shared_ptr<BufferOpener> opener, const std::string& path) : opener(std::move(opener)) {
	const std::string type = "Simulation " + (this->opener ? this->opener->TypeString() : std::string());
	UpdateState([&](StateMessage& s) {
		s.set_sourcedescription(path);
		s.set_typestring(type);
		s.set_uniqueidentifierstring(path);
		s.set_state(EState::Source_EState_Ready);
	});
}

BufferSourceImpl::~BufferSourceImpl() {
	ReleaseCallbacks();
}

namespace {

// A task whose body runs with a strong reference to the source, or does nothing once it is gone.
template <typename F>
std::shared_ptr<Core::Task<void>> SourceTask(const std::shared_ptr<BufferSourceImpl>& self, F body) {
	std::weak_ptr<BufferSourceImpl> weak = self;
	return std::make_shared<Core::Task<void>>([weak, body](Core::TaskInterface* task) {
		if (auto source = weak.lock())
			body(*source, task);
	});
}

// The source in shared ownership; std::bad_weak_ptr when no shared owner holds it.
std::shared_ptr<BufferSourceImpl> Self(BufferSourceImpl& source) {
	return std::dynamic_pointer_cast<BufferSourceImpl>(source.shared_from_this());
}

} // namespace

std::shared_ptr<Core::Task<void>> BufferSourceImpl::Open() {
	return SourceTask(Self(*this), [](BufferSourceImpl& source, Core::TaskInterface* task) { source.RunOpen(task); });
}

void BufferSourceImpl::RunOpen(Core::TaskInterface* task) {
	std::weak_ptr<BufferSourceImpl> weak = Self(*this);
	Core::Rollback rollback("buffer source open");
	SetState(State::Opening);
	rollback.Push("set back the buffer ready state", [weak] {
		if (auto source = weak.lock())
			source->SetState(State::Ready);
	});

	std::shared_ptr<Frames::Buffer> current = Buffer();
	if (!current) {
		if (!opener)
			throw std::runtime_error("No buffer in BufferSourceImpl");
		// The file is read and indexed without the state lock: the replay step and the state
		// readers go on meanwhile.
		auto opened = opener->Open(Description())->Execute(task);
		if (!opened)
			throw std::runtime_error("No buffer in BufferSourceImpl");
		bool stored = false;
		{
			auto lock = LockStateRead();
			if (!buffer) {
				buffer = opened;
				stored = true;
			}
			current = buffer;
		}
		if (stored)
			LinkChild(current);
	}
	if (!current->IsPrepared())
		current->Prepare(task);

	std::vector<std::shared_ptr<Driver>> made;
	std::weak_ptr<BufferSource> weakSource = Self(*this);
	for (const auto& network : current->Networks()) {
		if (!network)
			continue;
		switch (network->Type().GetEnum()) {
		case FrameType::CAN:
			made.push_back(std::make_shared<BufferCANDriver>(weakSource, network));
			break;
		case FrameType::FlexRay:
			made.push_back(std::make_shared<BufferFlexRayDriver>(weakSource, network));
			break;
		case FrameType::Ethernet:
			made.push_back(std::make_shared<BufferEthernetDriver>(weakSource, network));
			break;
		default:
			Core::Log("BufferSource").v() << "Driver not created for " << network->ToString()
			                              << ", no driver specialization exists";
			break;
		}
	}
	std::vector<std::string> descriptions;
	for (const auto& driver : made) {
		auto identifier = driver->Identifier();
		descriptions.push_back(identifier ? identifier->Description() : std::string());
	}
	UpdateState([&](StateMessage& s) {
		drivers.swap(made);
		s.clear_drivers();
		for (const auto& description : descriptions)
			s.add_drivers()->set_driverdescription(description);
		s.set_state(EState::Source_EState_Open);
	});
	rollback.Cancel();
	// `made` now holds the drivers of an earlier Open: released here, with no lock held.
}

std::shared_ptr<Core::Task<void>> BufferSourceImpl::Start() {
	return SourceTask(Self(*this), [](BufferSourceImpl& source, Core::TaskInterface*) {
		if (!source.GetScheduler())
			throw std::runtime_error("Cannot start Buffer Source, not attached to a scheduler");
		source.SetState(State::Online);
	});
}

std::shared_ptr<Core::Task<void>> BufferSourceImpl::Stop() {
	return SourceTask(Self(*this), [](BufferSourceImpl& source, Core::TaskInterface*) { source.SetState(State::Open); });
}

std::shared_ptr<Core::Task<void>> BufferSourceImpl::Close() {
	return SourceTask(Self(*this), [](BufferSourceImpl& source, Core::TaskInterface*) {
		source.SetState(State::Closing);
		source.SetState(State::Ready);
	});
}

std::shared_ptr<SourceIdentifier> BufferSourceImpl::Identifier() const {
	auto current = Buffer();
	return current ? current->Identifer() : nullptr;
}

std::vector<std::shared_ptr<Driver>> BufferSourceImpl::AvailableDrivers() const {
	auto lock = LockStateRead();
	return drivers;
}

std::shared_ptr<Frames::Buffer> BufferSourceImpl::Buffer() const {
	auto lock = LockStateRead();
	return buffer;
}

float BufferSourceImpl::Position() const {
	auto current = Buffer();
	if (!current)
		throw std::runtime_error("Unable to get the position of a buffer source with no underlying buffer");
	return static_cast<float>(position.load()) / static_cast<float>(current->NumberOfFrames());
}

void BufferSourceImpl::Position(float fraction) {
	auto current = Buffer();
	if (!current)
		throw std::runtime_error("Unable to set the position of a buffer source with no underlying buffer");
	const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(static_cast<double>(fraction), 0.0, 1.0);
	const uint64_t count = current->NumberOfFrames();
	position.store(std::min(count, static_cast<uint64_t>(clamped * static_cast<double>(count))));
	pendingAdvance.store(noAdvance, std::memory_order_release);
	endEvent.Reset();
}

bool BufferSourceImpl::UseSimulationTime() const {
	const int8_t chosen = explicitSimulationTime.load();
	if (chosen >= 0)
		return chosen == 1;
	if (timeMultiplier.load() != 1.0)
		return false;
	auto* scheduler = GetScheduler();
	if (!scheduler || !Initialized())
		throw std::runtime_error("The Buffer Source is not yet initialized");
	return scheduler->Realtime();
}

std::shared_ptr<Runtime::SchedulerTicker> BufferSourceImpl::MakeSchedulerTicker() {
	return std::make_shared<BufferSourceSchedulerTicker>(Self(*this));
}

std::optional<std::chrono::microseconds> BufferSourceImpl::NextAdvance() const {
	const int64_t advance = pendingAdvance.load(std::memory_order_acquire);
	if (advance == noAdvance || advance / 1000 <= 0)
		return std::nullopt;
	return std::chrono::microseconds(advance / 1000);
}

void BufferSourceImpl::ComponentStart() {
	auto self = Self(*this); // std::bad_weak_ptr without a shared owner
	auto* scheduler = GetScheduler();
	auto current = Buffer();
	if (!current || !scheduler || current->NumberOfFrames() == 0)
		return;
	position.store(0);
	lastTimeSinceStart = scheduler->TimeSinceStart().count();
	auto first = current->GetFrame(0);
	firstTimestamp = first ? first->Timestamp().NanosSince1Jan2007().count() : 0;
	emitNextNow = true;
	pendingAdvance.store(noAdvance, std::memory_order_release);
	const bool simulationTime = UseSimulationTime();
	useSimulationTimeLatched.store(simulationTime);
	baseTimestamp = simulationTime ? scheduler->Now().NanosSince1Jan2007().count() : firstTimestamp;
	replayClock = 0;
	// The step holds the source while it runs: a handler of what it raises may drop the last
	// other reference.
	std::weak_ptr<BufferSourceImpl> weak = self;
	Register(scheduler->GetMainCallback(self), [weak](Runtime::Scheduler* s) {
		if (auto source = weak.lock())
			source->Step(*s);
	});
}

void BufferSourceImpl::ComponentStop() {
	// Moved out first: the step's handler is dropped with no lock of this source held.
	auto registered = std::move(registrations);
	registrations.clear();
	registered.clear();
}

std::shared_ptr<NetworkEvent> BufferSourceImpl::ReadFrame(Frames::Buffer& source, uint64_t index) {
	try {
		return source.GetFrame(index);
	} catch (const std::exception& e) {
		Core::Log("BufferSource").e() << "Failed to read frame " << index << ": " << e.what();
		return nullptr;
	}
}

void BufferSourceImpl::Raise(const std::shared_ptr<NetworkEvent>& frame, int64_t offset) {
	auto copy = frame->Clone();
	copy->SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(baseTimestamp + offset)));
	copy->SetProcessingFlags(GetProcessingFlags(), Runtime::ProcessingFlags::NONE);
	OnNetworkEvent()(copy);
}

uint64_t BufferSourceImpl::EndPass(Runtime::Scheduler& scheduler, Frames::Buffer& source, uint64_t count) {
	endEvent.Set();
	emitNextNow = true;
	if (!loop.load()) {
		paused.store(true);
		return count;
	}
	loopCount.fetch_add(1);
	if (useSimulationTimeLatched.load()) {
		baseTimestamp = scheduler.Now().NanosSince1Jan2007().count();
	} else if (auto last = count ? ReadFrame(source, count - 1) : nullptr) {
		baseTimestamp += last->Timestamp().NanosSince1Jan2007().count() - firstTimestamp;
	} else {
		Core::Log("BufferSource").e() << "Could not get the buffer length, timestamps may be incorrect";
	}
	replayClock = 0;
	OnLooped()();
	return 0;
}

void BufferSourceImpl::Step(Runtime::Scheduler& scheduler) {
	std::shared_ptr<Frames::Buffer> current;
	{
		auto lock = LockStateRead();
		if (state.state() != EState::Source_EState_Online || !buffer)
			return;
		current = buffer;
	}
	const int64_t now = scheduler.TimeSinceStart().count();
	if (paused.load()) {
		lastTimeSinceStart = now;
		pendingAdvance.store(noAdvance, std::memory_order_release);
		return;
	}
	int64_t elapsed = now - lastTimeSinceStart;
	lastTimeSinceStart = now;
	const int64_t threshold = timeSkipThreshold.load();
	if (elapsed > threshold && scheduler.Realtime()) {
		scheduler.Log("BufferSource").d() << "Time skip detected, " << static_cast<double>(elapsed) / 1e9
		                                  << "s gap ignored (threshold " << static_cast<double>(threshold) / 1e9 << "s)";
		return;
	}
	const double multiplier = timeMultiplier.load();
	if (multiplier != 1.0)
		elapsed = static_cast<int64_t>(static_cast<double>(elapsed) * multiplier);
	replayClock += elapsed;

	uint64_t published = position.load();
	const uint64_t count = current->NumberOfFrames();
	uint64_t i = std::min(published, count);
	// Each raised frame's successor is published at once, so a step that stops early (a Position
	// set meanwhile, a failing handler) never raises a frame twice.
	auto publish = [&](uint64_t next) {
		if (!position.compare_exchange_strong(published, next)) {
			// Repositioned by another thread: its position wins; the next step starts there.
			pendingAdvance.store(noAdvance, std::memory_order_release);
			return false;
		}
		published = next;
		return true;
	};
	int64_t nextOffset = INT64_MIN;
	while (i < count) {
		auto frame = ReadFrame(*current, i);
		if (!frame) {
			if (!publish(++i))
				return;
			continue;
		}
		const int64_t offset = frame->Timestamp().NanosSince1Jan2007().count() - firstTimestamp;
		if (emitNextNow) {
			emitNextNow = false;
		} else if (offset > replayClock) {
			nextOffset = offset;
			break;
		}
		Raise(frame, offset);
		if (!publish(++i))
			return;
	}
	if (i >= count) {
		if (!publish(EndPass(scheduler, *current, count)))
			return;
		pendingAdvance.store(noAdvance, std::memory_order_release);
		return;
	}
	pendingAdvance.store(emitNextNow ? noAdvance : nextOffset - replayClock, std::memory_order_release);
}

} // namespace Frames

std::shared_ptr<Frames::BufferSource> Frames::Builtin::NewBufferSource(std::shared_ptr<Frames::Buffer> buffer) {
	return std::make_shared<Frames::BufferSourceImpl>(std::move(buffer));
}
