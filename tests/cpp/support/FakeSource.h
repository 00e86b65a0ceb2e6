#pragma once
// A frame source for tests of the communication side, found for "fake:..." descriptions.
//
// FakeSource holds driver doubles of the four buses (FakeDriver<Frames::CANDriver>, ...), each
// with an identifier whose text and description the test chooses, an answer for SubmitEvent
// and a recorder of submitted events; Raise injects an event as the driver would. The source's
// Open, Start, Stop and Close tasks move its state (Opening/Open, Online, Open, Closing/Ready)
// and first call `script` with the step's name, which may wait on the test's latch or throw.
// FakeApplication brings a resolver and a module manager that hands out the modules the test
// puts in (a FakeFramesModule whose only finder serves registered FakeSources, a test
// communication module).

#include "Core/Application.h"
#include "Core/Module.h"
#include "Core/ModuleManager.h"
#include "Core/Task.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/CANDriver.h"
#include "Frames/EthernetDriver.h"
#include "Frames/FlexRayDriver.h"
#include "Frames/Identifier.h"
#include "Frames/LINDriver.h"
#include "Frames/Module.h"
#include "Frames/SourceFinder.h"
#include "Frames/NetworkEvent.h"
#include "Frames/SourceMembers.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

class FakeDriverIdentifier final : public Frames::DriverIdentifier {
public:
	FakeDriverIdentifier(std::string text, std::string description)
	    : text(std::move(text)), description(std::move(description)) {}
	std::string ToString() const override { return text; }
	bool Equals(const Frames::Identifier& rhs) const override {
		auto* other = dynamic_cast<const FakeDriverIdentifier*>(&rhs);
		return other && other->text == text && other->description == description;
	}
	std::string Description() const override { return description; }

private:
	std::string text, description;
};

// Bus is Frames::CANDriver, Frames::LINDriver, Frames::EthernetDriver or Frames::FlexRayDriver.
template <typename Bus>
class FakeDriver : public Bus {
public:
	using Event = std::shared_ptr<Frames::NetworkEvent>;

	FakeDriver(std::string text, std::string description, uint64_t baudRate = 500000)
	    : identifier(std::make_shared<FakeDriverIdentifier>(std::move(text), std::move(description))),
	      baudRate(baudRate) {}

	std::shared_ptr<Frames::DriverIdentifier> Identifier() const override { return identifier; }
	uint64_t BaudRate() const override { return baudRate; }
	Frames::Driver::IngressResult SubmitEvent(const Event& event) override {
		{
			std::lock_guard lock(mutex);
			submitted.push_back(event);
		}
		return answer.load();
	}
	// Reports the event as received, on the calling thread.
	void Raise(const Event& event) { this->OnEvent()(event); }
	std::vector<Event> Submitted() const {
		std::lock_guard lock(mutex);
		return submitted;
	}

	std::atomic<Frames::Driver::IngressResult> answer{Frames::Driver::IngressResult::Successful};

private:
	std::shared_ptr<FakeDriverIdentifier> identifier;
	uint64_t baudRate;
	mutable std::mutex mutex;
	std::vector<Event> submitted;
};

class FakeCANDriver final : public FakeDriver<Frames::CANDriver> {
public:
	FakeCANDriver(std::string text, std::string description, uint64_t baudRate = 500000,
	              std::optional<uint64_t> fdBaudRate = std::nullopt)
	    : FakeDriver(std::move(text), std::move(description), baudRate), fd(fdBaudRate) {}
	std::optional<uint64_t> FDBaudRate() const override { return fd; }

private:
	std::optional<uint64_t> fd;
};

using FakeLINDriver = FakeDriver<Frames::LINDriver>;
using FakeEthernetDriver = FakeDriver<Frames::EthernetDriver>;

class FakeFlexRayDriver final : public FakeDriver<Frames::FlexRayDriver> {
public:
	FakeFlexRayDriver(std::string text, std::string description, std::vector<bool> listenOnly)
	    : FakeDriver(std::move(text), std::move(description), 10000000) {
		for (bool flag : listenOnly)
			entries.push_back({flag, {}});
	}
	std::vector<CCConfigurationEntry> GetCCConfigurations() const override { return entries; }
	void SetCCConfiguration(uint8_t, const Frames::FlexRayCCConfiguration&) override {}
	void Start(uint8_t) override {}
	void Halt(uint8_t) override {}
	bool GetStartWhenGoingOnline(uint8_t) const override { return false; }
	void SetStartWhenGoingOnline(uint8_t, bool) override {}
	bool GetAllowColdstart(uint8_t) const override { return false; }
	void SetAllowColdstart(uint8_t, bool) override {}
	bool GetWakeupBeforeStart(uint8_t) const override { return false; }
	void SetWakeupBeforeStart(uint8_t, bool) override {}

private:
	std::vector<CCConfigurationEntry> entries;
};

class FakeSource final : public Frames::SourceMembers<Frames::Source> {
public:
	FakeSource(const std::string& unique, std::vector<std::shared_ptr<Frames::Driver>> drivers,
	           State initial = State::Ready)
	    : drivers(std::move(drivers)) {
		UpdateState([&](StateMessage& s) {
			s.set_uniqueidentifierstring(unique);
			s.set_typestring("Fake");
			s.set_sourcedescription("fake:" + unique);
			s.set_state(static_cast<StateMessage::EState>(initial));
		});
	}

	std::shared_ptr<Core::Task<void>> Open() override { return Step("Open", State::Opening, State::Open); }
	std::shared_ptr<Core::Task<void>> Start() override { return Step("Start", State::Online, State::Online); }
	std::shared_ptr<Core::Task<void>> Stop() override { return Step("Stop", State::Open, State::Open); }
	std::shared_ptr<Core::Task<void>> Close() override { return Step("Close", State::Closing, State::Ready); }
	std::shared_ptr<Frames::SourceIdentifier> Identifier() const override { return nullptr; }
	std::vector<std::shared_ptr<Frames::Driver>> AvailableDrivers() const override { return drivers; }

	// Sets the state as the source's own thread would.
	void Become(State value) { SetState(value); }
	std::vector<std::string> Steps() const {
		std::lock_guard lock(stepMutex);
		return steps;
	}

	// Called with the step's name when one of the source's tasks runs; may block or throw.
	std::function<void(const std::string&)> script;

private:
	std::shared_ptr<Core::Task<void>> Step(std::string name, State during, State after) {
		std::weak_ptr<FakeSource> weak = std::static_pointer_cast<FakeSource>(shared_from_this());
		return std::make_shared<Core::Task<void>>([weak, name, during, after](Core::TaskInterface*) {
			auto self = weak.lock();
			if (!self)
				return;
			{
				std::lock_guard lock(self->stepMutex);
				self->steps.push_back(name);
			}
			self->SetState(during);
			if (self->script)
				self->script(name);
			self->SetState(after);
		});
	}

	std::vector<std::shared_ptr<Frames::Driver>> drivers;
	mutable std::mutex stepMutex;
	std::vector<std::string> steps;
};

// A source finder for the real Frames module: serves the FakeSources registered under a
// "fake:" description.
class FakeSourceFinder final : public Frames::SourceFinder {
public:
	void Add(const std::string& description, std::shared_ptr<Frames::Source> source) {
		std::lock_guard lock(mutex);
		sources[description].push_back(std::move(source));
	}
	std::vector<std::shared_ptr<Frames::Source>> Discover() override { return {}; }
	bool IsHandlerFor(const std::string& description) override { return description.starts_with("fake:"); }
	std::vector<std::shared_ptr<Frames::Source>> Find(const std::string& description) override {
		std::lock_guard lock(mutex);
		auto found = sources.find(description);
		return found == sources.end() ? std::vector<std::shared_ptr<Frames::Source>>{} : found->second;
	}

private:
	std::mutex mutex;
	std::map<std::string, std::vector<std::shared_ptr<Frames::Source>>> sources;
};

// The Frames module of the tests: FindSourceByDescription gives the FakeSources registered
// under a "fake:" description (several for one description when the test adds several).
class FakeFramesModule final : public Frames::Module {
public:
	SerializeResult Serialize() const override { return {}; }
	void Add(const std::string& description, std::shared_ptr<Frames::Source> source) {
		std::lock_guard lock(mutex);
		sources[description].push_back(std::move(source));
	}
	void Remove(const std::string& description) {
		std::lock_guard lock(mutex);
		sources.erase(description);
	}

	void AddSourceFinder(std::shared_ptr<Frames::SourceFinder>) override { Unsupported(); }
	std::vector<std::shared_ptr<Frames::Source>> DiscoverAllSources() override { return {}; }
	std::vector<std::shared_ptr<Frames::Source>> FindSourceByDescription(const std::string& description) override {
		std::lock_guard lock(mutex);
		if (!description.starts_with("fake:"))
			return {};
		auto found = sources.find(description);
		return found == sources.end() ? std::vector<std::shared_ptr<Frames::Source>>{} : found->second;
	}
	void AddBufferOpener(std::shared_ptr<Frames::BufferOpener>) override { Unsupported(); }
	std::shared_ptr<Core::Task<std::shared_ptr<Frames::Buffer>>> OpenBuffer(std::string_view) override {
		Unsupported();
	}
	bool CanOpenBuffer(std::string_view) override { return false; }
	std::shared_ptr<Frames::BufferSource> NewSourceFromBuffer(std::shared_ptr<Frames::Buffer>) override { Unsupported(); }
	void AddWritableBufferOpener(std::shared_ptr<Frames::WritableBufferOpener>) override { Unsupported(); }
	std::shared_ptr<Frames::WritableBuffer> OpenWritableBuffer(std::string_view) override { Unsupported(); }
	bool CanWriteBuffer(std::string_view) override { return false; }

private:
	[[noreturn]] static void Unsupported() { throw std::logic_error("FakeFramesModule only finds fake sources"); }
	std::mutex mutex;
	std::map<std::string, std::vector<std::shared_ptr<Frames::Source>>> sources;
};

class FakeModuleManager final : public Core::ModuleManager {
public:
	std::shared_ptr<Core::Module> GetModule(const std::string& name) override { return GetModuleIfLoaded(name); }
	std::shared_ptr<Core::Module> LoadModule(const std::string& name, const Setup*) override {
		return GetModuleIfLoaded(name);
	}
	std::shared_ptr<Core::Module> GetModuleIfLoaded(const std::string& name) const override {
		std::lock_guard lock(mutex);
		auto found = modules.find(name);
		return found == modules.end() ? nullptr : found->second;
	}
	std::vector<std::string> LoadedModules() const override {
		std::lock_guard lock(mutex);
		std::vector<std::string> names;
		for (auto& [name, module] : modules)
			names.push_back(name);
		return names;
	}
	Core::Callback<void(Core::Module*)>& OnModuleLoaded() override { return loaded; }
	void Put(const std::string& name, std::shared_ptr<Core::Module> module) {
		std::lock_guard lock(mutex);
		modules[name] = std::move(module);
	}

private:
	mutable std::mutex mutex;
	std::map<std::string, std::shared_ptr<Core::Module>> modules;
	Core::Callback<void(Core::Module*)> loaded;
};

// A test application whose module manager is a FakeModuleManager.
class FakeApplication final : public TestApplication {
public:
	static std::shared_ptr<FakeApplication> New() { return TestApplication::New<FakeApplication>(); }
	std::shared_ptr<Core::ModuleManager> GetModuleManager() const override { return manager; }

	const std::shared_ptr<FakeModuleManager> manager = std::make_shared<FakeModuleManager>();
};

} // namespace TestSupport
