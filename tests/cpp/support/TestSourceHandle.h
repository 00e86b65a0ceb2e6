#pragma once
// A source handle whose state, source and drivers the test sets. Initialize makes the child
// collections "Discovery" and "Controllers"; the tasks record their names in `ran` when run.

#include "Communication/SourceHandle.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"
#include "Core/Task.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

class TestSourceHandle : public Communication::SourceHandle {
public:
	static std::shared_ptr<TestSourceHandle> New() { return std::make_shared<TestSourceHandle>(); }

	SerializeResult Serialize() const override { return {}; }
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override {
		SourceHandle::Initialize(app, id, uuid, params);
		auto self = std::static_pointer_cast<Core::ResolverObject>(shared_from_this());
		auto resolver = GetResolver();
		discovery = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Discovery", params, self);
		controllers = Core::FindOrCreate<Core::ResolverCollection>(*resolver, app, "Controllers", params, self);
		std::lock_guard lock(mutex);
		state = Frames::Source::State::NotReady;
		reason = NotReadyReason::Initializing;
	}

	Frames::Source::State SourceState() const override {
		std::lock_guard lock(mutex);
		return state;
	}
	NotReadyReason GetNotReadyReason() const override {
		std::lock_guard lock(mutex);
		return reason;
	}
	std::shared_ptr<Frames::Source> Source() const override {
		std::lock_guard lock(mutex);
		return source;
	}
	std::shared_ptr<Core::ResolverCollection> Discovery() const override { return discovery; }
	std::shared_ptr<Core::ResolverCollection> Controllers() const override { return controllers; }
	void AddDiscovery(const std::shared_ptr<Core::ResolverObject>& obj) override {
		discovery->LinkChild(obj);
		std::lock_guard lock(mutex);
		discovered.push_back(obj);
	}
	std::shared_ptr<Frames::Driver> GetDriverFromDescription(const std::string& description) override {
		std::lock_guard lock(mutex);
		auto found = drivers.find(description);
		return found == drivers.end() ? nullptr : found->second;
	}
	bool SearchFor() override {
		std::lock_guard lock(mutex);
		return source != nullptr;
	}
	std::shared_ptr<Core::Task<void>> Open() override { return Recorded("Open"); }
	void SetupDiscoveryClusters(const ForEachCluster& forEachCluster) override {
		for (auto& cluster : discoveryClusters)
			forEachCluster(cluster);
	}
	std::shared_ptr<Core::Task<void>> Start() override { return Recorded("Start"); }
	std::shared_ptr<Core::Task<void>> Stop() override { return Recorded("Stop"); }
	std::shared_ptr<Core::Task<void>> Close() override { return Recorded("Close"); }
	std::shared_ptr<Core::Task<void>> ResetSource() override { return Recorded("ResetSource"); }

	void SetState(Frames::Source::State newState, NotReadyReason newReason = NotReadyReason::NotApplicable) {
		std::lock_guard lock(mutex);
		state = newState;
		reason = newReason;
	}
	void SetSource(std::shared_ptr<Frames::Source> newSource) {
		std::lock_guard lock(mutex);
		source = std::move(newSource);
	}
	void SetDriver(const std::string& description, std::shared_ptr<Frames::Driver> driver) {
		std::lock_guard lock(mutex);
		drivers[description] = std::move(driver);
	}
	std::vector<std::string> Ran() const {
		std::lock_guard lock(mutex);
		return ran;
	}

	std::vector<std::shared_ptr<Communication::Cluster>> discoveryClusters;

private:
	std::shared_ptr<Core::Task<void>> Recorded(std::string name) {
		std::weak_ptr<TestSourceHandle> weak = std::static_pointer_cast<TestSourceHandle>(shared_from_this());
		return std::make_shared<Core::Task<void>>([weak, name](Core::TaskInterface*) {
			if (auto self = weak.lock()) {
				std::lock_guard lock(self->mutex);
				self->ran.push_back(name);
			}
		});
	}

	mutable std::mutex mutex;
	Frames::Source::State state = Frames::Source::State::Uninitialized;
	NotReadyReason reason = NotReadyReason::NotApplicable;
	std::shared_ptr<Frames::Source> source;
	std::map<std::string, std::shared_ptr<Frames::Driver>> drivers;
	std::vector<std::shared_ptr<Core::ResolverObject>> discovered;
	std::vector<std::string> ran;
	std::shared_ptr<Core::ResolverCollection> discovery, controllers;
};

} // namespace TestSupport
