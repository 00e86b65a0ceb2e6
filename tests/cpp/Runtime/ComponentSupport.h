#pragma once
// Components that record their hooks into a shared journal and fail on request.

#include "Core/ObjectModelSupport.h"
#include "Runtime/Component.h"

#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

class Journal {
public:
	void Add(std::string entry) {
		std::lock_guard lock(mutex);
		entries.push_back(std::move(entry));
	}
	std::vector<std::string> Take() {
		std::lock_guard lock(mutex);
		return std::exchange(entries, {});
	}

private:
	std::mutex mutex;
	std::vector<std::string> entries;
};

// Hook entries are "init X", "start X", "stop X" and "shutdown X"; a hook named in `failing`
// records itself and then throws "<hook> X failed".
class RecordingComponent : public Runtime::Component {
public:
	RecordingComponent(std::shared_ptr<Journal> journal, std::string name)
	    : journal(std::move(journal)), name(std::move(name)) {}

	static std::shared_ptr<RecordingComponent> Make(Core::Application& app, const std::shared_ptr<Journal>& journal,
	                                                const std::string& name) {
		auto component = std::make_shared<RecordingComponent>(journal, name);
		component->Initialize(&app, name);
		return component;
	}

	SerializeResult Serialize() const override { return {}; }

	std::set<std::string> failing;
	std::function<void()> onStart;

protected:
	void EnvironmentInitialize() override { Hook("init"); }
	void ComponentStart() override {
		Hook("start");
		if (onStart)
			onStart();
	}
	void ComponentStop() override { Hook("stop"); }
	void EnvironmentShutdown() override { Hook("shutdown"); }

private:
	void Hook(const std::string& hook) {
		journal->Add(hook + " " + name);
		if (failing.count(hook))
			throw std::runtime_error(hook + " " + name + " failed");
	}

	std::shared_ptr<Journal> journal;
	std::string name;
};

} // namespace TestSupport
