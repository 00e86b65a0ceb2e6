#include "Runtime/SignalsService.h"

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ReferenceResolution.h"
#include "Core/URI.h"
#include "Core/Util/Thread.h"
#include "Runtime/Environment.h"
#include "Runtime/PointCache.h"
#include "Runtime/Signal.h"
#include "Runtime/SignalPoint.h"
#include "Runtime/Trace.h"

#include <algorithm>

namespace Runtime {

namespace rpc = morvadelle::tarqo::rpc::Runtime;

namespace {

constexpr const char* kTag = "SignalsService";

// A value of the update made from a point: its time, validity and a numeric or text physical
// value (other kinds go without data).
void AddValue(rpc::SignalValues& values, const Point& point) {
	auto& value = *values.add_values();
	point.Timestamp().ToProtobuf(*value.mutable_timestamp());
	auto signal = dynamic_cast<const SignalPoint*>(&point);
	if (!signal)
		return;
	value.set_invalid(!signal->Valid());
	const auto& physical = signal->PhysicalValue();
	if (!physical)
		return;
	if (auto number = physical->GetNumeric())
		*value.mutable_numeric() = number->ToProtobuf();
	else if (auto text = physical->GetString())
		value.set_string(*text);
}

} // namespace

// ---- watcher ----

SignalsService::Instance::Instance(const Options& options) : options(options) {}

SignalsService::Instance::~Instance() = default;

const std::type_info& SignalsService::Instance::GetTypeInfo() const {
	return typeid(Instance);
}

const void* SignalsService::Instance::GetMostDerived() const {
	return this;
}

SignalsService::Instance::SerializeResult SignalsService::Instance::Serialize() const {
	return {};
}

void SignalsService::Instance::Watch(const std::string& reference, const std::shared_ptr<Signal>& signal) {
	std::lock_guard lock(mutex);
	if (references.insert(reference).second)
		entries.push_back(Entry{reference, signal, nullptr, 0});
}

void SignalsService::Instance::EnvironmentInitialize() {
	auto env = GetEnvironment();
	std::lock_guard lock(mutex);
	environment = env;
	environmentOwner = env ? static_cast<Core::Object*>(env)->weak_from_this() : std::weak_ptr<Core::Object>();
}

void SignalsService::Instance::ComponentStart() {
	std::lock_guard lock(mutex);
	if (options.latestonly() || !environment)
		return;
	for (auto& entry : entries) {
		auto signal = entry.signal.lock();
		if (!signal)
			continue;
		auto trace = environment->GetTrace(signal);
		entry.cache = trace ? std::make_unique<PointCache>(trace->OnPoint()) : nullptr;
	}
}

void SignalsService::Instance::ComponentStop() {
	std::lock_guard lock(mutex);
	for (auto& entry : entries)
		entry.cache.reset();
}

void SignalsService::Instance::EnvironmentShutdown() {
	std::lock_guard lock(mutex);
	environment = nullptr;
	environmentOwner.reset();
}

SignalsService::Update SignalsService::Instance::Collect() {
	Update update;
	const int64_t decimation = static_cast<int64_t>(options.decimateus());
	// What to read in newest-value mode; the reads run without the watcher's lock.
	std::vector<std::pair<std::size_t, std::shared_ptr<Trace>>> reads;
	std::shared_ptr<Core::Object> keepEnvironment;
	std::vector<rpc::SignalValues> collected(entries.size());
	{
		std::lock_guard lock(mutex);
		if (options.latestonly()) {
			keepEnvironment = environmentOwner.lock();
			if (environment && keepEnvironment) {
				for (std::size_t i = 0; i < entries.size(); ++i)
					if (auto signal = entries[i].signal.lock())
						reads.emplace_back(i, environment->GetTrace(signal));
			}
		} else {
			for (std::size_t i = 0; i < entries.size(); ++i) {
				auto& entry = entries[i];
				if (!entry.cache)
					continue;
				for (const auto& point : entry.cache->PullLatestValues()) {
					const int64_t at = point->Timestamp().NanosSince1Jan2007().count();
					if (decimation != 0 && at >= entry.lastTime && (at - entry.lastTime) / 1000 < decimation)
						continue;
					AddValue(collected[i], *point);
					entry.lastTime = at;
				}
			}
		}
	}
	for (auto& [index, trace] : reads)
		if (trace)
			if (auto point = trace->Read())
				AddValue(collected[index], *point);
	for (std::size_t i = 0; i < collected.size(); ++i) {
		if (collected[i].values_size() == 0)
			continue;
		collected[i].mutable_signal()->set_ref(entries[i].reference);
		*update.add_values() = std::move(collected[i]);
	}
	return update;
}

// ---- service ----

SignalsService::SignalsService(Core::Application* application) : application(application) {}

SignalsService::~SignalsService() {
	Shutdown();
}

const std::type_info& SignalsService::GetTypeInfo() const {
	return typeid(SignalsService);
}

const void* SignalsService::GetMostDerived() const {
	return this;
}

grpc::Service* SignalsService::GetGRPCService() {
	return static_cast<rpc::Signals::Service*>(this);
}

grpc::Status SignalsService::GetUpdates(grpc::ServerContext* context, Stream* stream) {
	Core::Util::Thread::SetCurrentThreadName("SignalsGetUpdates");
	StreamState state;
	grpc::Status status;
	{
		RPC::BidirectionalStreamHandler<Update, Options> handler(
		    stream, context,
		    [this, &state](Stream* s, const Options& options, bool changed) {
			    return UpdateStep(state, s, options, changed);
		    },
		    kTag);
		status = Serve(handler);
	}
	Forget(state);
	return status;
}

uint64_t SignalsService::UpdateStep(StreamState& state, Stream* stream, const Options& options, bool changed) {
	if (state.watcher && changed)
		Forget(state);
	if (!state.watcher)
		CreateWatcher(state, options);
	auto update = state.watcher->Collect();
	if (update.values_size() > 0 && !stream->Write(update))
		throw grpc::Status(grpc::StatusCode::ABORTED, "SignalsService::GetUpdates write failed");
	return options.fps() == 0 ? 33 : std::max<uint64_t>(1, 1000 / options.fps());
}

void SignalsService::CreateWatcher(StreamState& state, const Options& options) {
	auto resolver = application->GetResolver();
	if (!resolver)
		throw Core::ResolverObject::UninitializedException();
	auto env = Core::FindOne<Environment>(*resolver, Core::URI(options.environment().ref()));
	auto watcher = std::make_shared<Instance>(options);
	std::string watching;
	for (const auto& reference : options.signals()) {
		watching += reference.ref() + " ";
		watcher->Watch(reference.ref(), Core::FindOne<Signal>(*resolver, Core::URI(reference.ref())));
	}
	uint64_t number;
	{
		std::lock_guard lock(instanceMutex);
		number = nextStreamNumber++;
	}
	watcher->Initialize(application, kTag + std::to_string(number));
	env->AddComponent(watcher);
	{
		std::lock_guard lock(instanceMutex);
		instances[number] = watcher;
	}
	Core::Log(kTag).d() << "New SignalsService instance (" << number << ") watching " << watching;
	state.number = number;
	state.watcher = std::move(watcher);
	state.environment = env;
}

void SignalsService::Forget(StreamState& state) {
	auto watcher = std::move(state.watcher);
	if (!watcher)
		return;
	{
		std::lock_guard lock(instanceMutex);
		instances.erase(state.number);
	}
	Core::Log(kTag).d() << "Removing SignalsService (" << state.number << ")";
	auto env = state.environment.lock();
	state.environment.reset();
	if (!env)
		return;
	try {
		env->RemoveComponent(watcher);
	} catch (const std::exception& e) {
		Core::Log(kTag).w() << "Removing watcher " << state.number << " failed: " << e.what();
	}
}

} // namespace Runtime
