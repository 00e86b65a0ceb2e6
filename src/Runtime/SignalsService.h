#pragma once

#include "RPC/StreamHandler.h"
#include "Runtime/Component.h"
#include "morvadelle/tarqo/rpc/Runtime/Signals.grpc.pb.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Core {
class Application;
}

namespace Runtime {

class Environment;
class PointCache;
class Signal;

// Streams the values of signals of an environment to gRPC clients. For each options message a
// stream receives, a watcher component joins the named environment and collects the signals'
// points from their traces; the stream's process thread sends what was collected, paced by the
// requested rate. Each stream is served on its own: one slow client never holds up another.
class SignalsService : public RPC::StreamHandlerService, public morvadelle::tarqo::rpc::Runtime::Signals::Service {
public:
	using Options = morvadelle::tarqo::rpc::Runtime::SignalUpdateOptions;
	using Update = morvadelle::tarqo::rpc::Runtime::SignalUpdate;
	using Stream = grpc::ServerReaderWriter<Update, Options>;

	// The watcher of one stream: a component of the watched environment.
	class Instance : public Component {
	public:
		explicit Instance(const Options& options);
		~Instance() override;

		const std::type_info& GetTypeInfo() const override;
		const void* GetMostDerived() const override;
		SerializeResult Serialize() const override;

		// Adds a watch entry unless the reference text has one already.
		void Watch(const std::string& reference, const std::shared_ptr<Signal>& signal);
		// Collects the update for one step of the stream.
		Update Collect();

	protected:
		void EnvironmentInitialize() override;
		void ComponentStart() override;
		void ComponentStop() override;
		void EnvironmentShutdown() override;

	private:
		struct Entry {
			std::string reference;
			std::weak_ptr<Signal> signal;
			std::unique_ptr<PointCache> cache;
			int64_t lastTime = 0;
		};

		const Options options;
		// Guards the caches and the environment against the update step.
		std::mutex mutex;
		std::vector<Entry> entries;
		std::unordered_set<std::string> references;
		Environment* environment = nullptr;
		std::weak_ptr<Core::Object> environmentOwner;
	};

	explicit SignalsService(Core::Application* application);
	~SignalsService() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	grpc::Service* GetGRPCService() override;

	grpc::Status GetUpdates(grpc::ServerContext* context, Stream* stream) override;

private:
	// What a running call knows of itself; touched only by that call's threads.
	struct StreamState {
		uint64_t number = 0;
		std::shared_ptr<Instance> watcher;
		std::weak_ptr<Environment> environment;
	};

	// Sends at most one update and returns the milliseconds to wait before the next step.
	uint64_t UpdateStep(StreamState& state, Stream* stream, const Options& options, bool changed);
	void CreateWatcher(StreamState& state, const Options& options);
	// Drops the stream's watcher and takes it out of its environment.
	void Forget(StreamState& state);

	Core::Application* application;
	// Guards the instances and the stream numbers only; never held while calling out.
	std::mutex instanceMutex;
	std::unordered_map<uint64_t, std::shared_ptr<Instance>> instances;
	uint64_t nextStreamNumber = 0;
};

} // namespace Runtime
