#pragma once
// Doubles for the ECU's triggering update: an ECU whose update and hooks a test reaches, a
// channel that lists triggerings, triggerings that record what they were asked to configure,
// and an application with a task manager.

#include "Communication/ConnectorPort.h"
#include "Communication/ECU.h"
#include "Communication/Stack.h"
#include "Communication/Triggering.h"
#include "Core/ObjectModelSupport.h"
#include "Core/ResolverCollection.h"
#include "Core/Tasks.h"
#include "SOMEIP/HostInterface.h"
#include "support/LogCapture.h"
#include "support/TestChannel.h"
#include "support/TestConnector.h"
#include "support/TestController.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace ECUTriggeringTest {

namespace Config = morvadelle::tarqo::rpc::Communication;
using Line = testsupport::LogCapture::Line;
using Level = Core::Logger::Level;

// An application whose task manager runs the large updates.
class TaskApplication : public TestSupport::TestApplication {
public:
	static std::shared_ptr<TaskApplication> New() {
		auto app = std::make_shared<TaskApplication>();
		app->resolver = std::make_shared<Core::Resolver>();
		app->resolver->Initialize(app.get());
		return app;
	}
	std::shared_ptr<Core::Resolver> GetResolver() const override { return resolver; }
	std::shared_ptr<Core::Tasks> GetTasks() const override { return tasks; }

	std::shared_ptr<Core::Resolver> resolver;
	std::shared_ptr<Core::Tasks> tasks = std::make_shared<Core::Tasks>();
};

// A SOME/IP host that counts how often it was brought up, and may refuse.
class TestHost : public SOMEIP::HostInterface {
public:
	explicit TestHost(std::string name, std::string failure = {}) : name(std::move(name)), failure(std::move(failure)) {}
	std::string Name() const override { return name; }
	void SetInterfaceUp(bool isUp) override {
		if (isUp)
			++ups;
		if (!failure.empty())
			throw std::runtime_error(failure);
	}
	std::string name, failure;
	std::atomic<int> ups{0};
};

// The ECU with its update, start and stop in reach, and its socket-group and SOME/IP steps
// replaced by functions the test sets (the SOME/IP step also makes the hosts of a new stack).
class TestECU : public Communication::ECU {
public:
	explicit TestECU(const Config::ECU& config) : ECU(config) {}
	static std::shared_ptr<TestECU> New(Core::Application* app, const std::string& id, Config::ECUMode mode) {
		Config::ECU config;
		config.set_mode(mode);
		auto ecu = std::make_shared<TestECU>(config);
		ecu->Initialize(app, id);
		return ecu;
	}
	using ECU::ComponentStart;
	using ECU::ComponentStop;

	void ConfigureSocketGroup(const SocketGroup& group, Core::Application*,
	                          const std::shared_ptr<Communication::Stack>& stack) override {
		groups.push_back({group, stack});
		if (!groupFailure.empty())
			throw std::runtime_error(groupFailure);
	}
	void ConfigureSOMEIP() override {
		++someipRuns;
		{
			std::lock_guard lock(someipMutex);
			if (someipInterfaces.empty())
				someipInterfaces = hosts;
		}
		if (!someipFailure.empty())
			throw std::runtime_error(someipFailure);
	}

	std::vector<std::pair<SocketGroup, std::shared_ptr<Communication::Stack>>> groups;
	std::string groupFailure, someipFailure;
	std::atomic<int> someipRuns{0};
	std::vector<std::shared_ptr<SOMEIP::HostInterface>> hosts;
};

// A channel that lists the triggerings added to it, announcing every change.
class TriggeringChannel : public TestSupport::TestChannel {
public:
	std::vector<std::shared_ptr<Communication::Triggering>> Triggerings() const override {
		std::lock_guard lock(listMutex);
		return triggerings;
	}
	void Add(const std::shared_ptr<Communication::Triggering>& triggering) {
		{
			std::lock_guard lock(listMutex);
			triggerings.push_back(triggering);
		}
		OnTriggeringsChanged();
	}
	void RemoveAll() {
		{
			std::lock_guard lock(listMutex);
			triggerings.clear();
		}
		OnTriggeringsChanged();
	}

private:
	mutable std::mutex listMutex;
	std::vector<std::shared_ptr<Communication::Triggering>> triggerings;
};

// What the triggerings of one test were asked to do: (+ or -, triggering, port, connector).
struct HookJournal {
	using Call = std::tuple<char, const void*, const void*, const void*>;
	mutable std::mutex mutex;
	std::vector<Call> calls;
	void Add(Call call) {
		std::lock_guard lock(mutex);
		calls.push_back(call);
	}
	std::vector<Call> Calls() const {
		std::lock_guard lock(mutex);
		return calls;
	}
	// How often each (triggering, port, connector) is configured now: adds minus removes.
	std::map<std::tuple<const void*, const void*, const void*>, int> Applied() const {
		std::map<std::tuple<const void*, const void*, const void*>, int> out;
		for (const auto& [sign, t, p, c] : Calls())
			if ((out[{t, p, c}] += sign == '+' ? 1 : -1) == 0)
				out.erase({t, p, c});
		return out;
	}
};

// A triggering whose ports the test sets (announced through OnPortsChanged) and whose hooks
// note their calls and run `onHook` (which may throw).
class RecordingTriggering : public Communication::Triggering {
public:
	static std::shared_ptr<RecordingTriggering> New(Core::Application* app, const std::string& id,
	                                                std::shared_ptr<HookJournal> journal) {
		auto t = std::make_shared<RecordingTriggering>();
		t->journal = std::move(journal);
		t->Initialize(app, id);
		return t;
	}
	SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Communication::ConnectorPort> MakePort(int32_t) override { return nullptr; }
	void AddPort(const std::shared_ptr<Communication::ConnectorPort>& port, bool) override {
		{
			std::lock_guard lock(mutex);
			ports.push_back(port);
		}
		OnPortsChanged();
	}
	void RemovePort(const std::shared_ptr<Communication::ConnectorPort>& port) {
		{
			std::lock_guard lock(mutex);
			std::erase(ports, port);
		}
		OnPortsChanged();
	}
	std::vector<std::shared_ptr<Communication::ConnectorPort>> Ports() override {
		std::lock_guard lock(mutex);
		return ports;
	}
	void ConfigureStack(const std::shared_ptr<Communication::Stack>& stack,
	                    const std::shared_ptr<Communication::ConnectorPort>& port,
	                    const std::weak_ptr<Communication::Connector>& connector) override {
		Hook('+', stack, port, connector);
	}
	void UnconfigureStack(const std::shared_ptr<Communication::Stack>& stack,
	                      const std::shared_ptr<Communication::ConnectorPort>& port,
	                      const std::weak_ptr<Communication::Connector>& connector) override {
		Hook('-', stack, port, connector);
	}

	std::shared_ptr<HookJournal> journal;
	std::function<void(char)> onHook;
	std::shared_ptr<Communication::Stack> lastStack;

private:
	void Hook(char sign, const std::shared_ptr<Communication::Stack>& stack,
	          const std::shared_ptr<Communication::ConnectorPort>& port, const std::weak_ptr<Communication::Connector>& c) {
		{
			std::lock_guard lock(mutex);
			lastStack = stack;
		}
		journal->Add({sign, this, port.get(), c.lock().get()});
		if (onHook)
			onHook(sign);
	}
	std::mutex mutex;
	std::vector<std::shared_ptr<Communication::ConnectorPort>> ports;
};

inline std::shared_ptr<Communication::ConnectorPort> NewPort(Core::Application* app, const std::string& id,
                                                            Config::Directions direction = Config::DIRECTION_IN) {
	Communication::IPDUPort::Configuration config;
	config.mutable_connectorportbase()->set_direction(direction);
	auto port = Communication::IPDUPort::New(config);
	port->Initialize(app, id);
	return port;
}

} // namespace ECUTriggeringTest
