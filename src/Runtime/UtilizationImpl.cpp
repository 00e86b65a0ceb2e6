#include "Runtime/UtilizationImpl.h"

#include "Runtime/Scheduler.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalPoint.h"

namespace Runtime {

std::shared_ptr<Utilization> Utilization::New() {
	return New(DefaultAverageSamples);
}

std::shared_ptr<Utilization> Utilization::New(uint64_t averageSamples) {
	return std::make_shared<UtilizationImpl>(averageSamples);
}

const std::type_info& Utilization::GetTypeInfo() const {
	return typeid(Utilization);
}

UtilizationImpl::UtilizationImpl(uint64_t averageSamples) : samples(averageSamples) {}

UtilizationImpl::~UtilizationImpl() = default;

const void* UtilizationImpl::GetMostDerived() const {
	return this;
}

UtilizationImpl::SerializeResult UtilizationImpl::Serialize() const {
	return {};
}

void UtilizationImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                                 const Core::Serialization::CreationParameters& params) {
	Utilization::Initialize(app, id, uuid, params);
	// The signal (and traces that copy its read function) may outlive this object.
	std::weak_ptr<Core::Object> weak = weak_from_this();
	Traceable::ReadFunctionType read([weak](Scheduler* scheduler, Environment* environment) -> Consuming<Point> {
		auto self = weak.lock();
		if (!self)
			return {};
		return static_cast<UtilizationImpl*>(self.get())->Sample(scheduler, environment);
	});
	auto created = SystemSignal::New("Percent utilization (0-100) of channel", std::move(read));
	std::shared_ptr<SystemSignal> previous;
	{
		std::lock_guard lock(signalMutex);
		previous = std::exchange(signal, created);
	}
	LinkChild(created);
	created->Initialize(app, "Utilization %");
}

namespace {

// The accumulator slot of the calling thread: threads take slots in turn as they first add.
std::size_t ThreadSlot() {
	static std::atomic<std::size_t> next{0};
	thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed);
	return slot;
}

} // namespace

void UtilizationImpl::AddUtilized(float percentOfSecond) {
	accumulated[ThreadSlot() % AccumulatorSlots].value.fetch_add(percentOfSecond, std::memory_order_relaxed);
}

double UtilizationImpl::TakeAccumulated() {
	double sum = 0.0;
	for (auto& slot : accumulated)
		sum += slot.value.exchange(0.0, std::memory_order_relaxed);
	return sum;
}

std::shared_ptr<SystemSignal> UtilizationImpl::Signal() {
	std::lock_guard lock(signalMutex);
	return signal;
}

void UtilizationImpl::ComponentStart() {
	std::lock_guard lock(sampleMutex);
	auto scheduler = GetScheduler();
	lastSampleNanos = scheduler ? static_cast<uint64_t>(scheduler->TimeSinceStart().count()) : 0;
	for (auto& slot : accumulated)
		slot.value.store(0.0, std::memory_order_relaxed);
	samples.Clear();
	for (std::size_t i = 0; i < samples.MaxSize(); ++i)
		samples.Push(0.0f);
}

Consuming<Point> UtilizationImpl::Sample(Scheduler* scheduler, Environment* environment) {
	if (!scheduler || scheduler != GetScheduler() || !environment)
		return {};
	float mean;
	{
		std::lock_guard lock(sampleMutex);
		const auto now = static_cast<uint64_t>(scheduler->TimeSinceStart().count());
		const uint64_t elapsed = now - lastSampleNanos;
		if (elapsed == 0 || samples.MaxSize() == 0)
			return {};
		const float share = static_cast<float>(TakeAccumulated());
		const float sample = 1.0f / (static_cast<float>(elapsed) / 1000000000.0f) * share * 100.0f;
		samples.Push(sample);
		float sum = 0.0f;
		for (float s : samples)
			sum += s;
		mean = sum / static_cast<float>(samples.MaxSize());
		lastSampleNanos = now;
	}
	auto own = Signal();
	if (!own)
		return {};
	return own->NewPoint(Value(Core::Numeric(mean)), std::nullopt, true, scheduler->Now());
}

} // namespace Runtime
