#pragma once
// Small doubles of the Frames interfaces: identifiers, drivers of every bus, a buffer, openers,
// a source finder and a source. Reusable by the tests of the issues that build on the frame
// model (include "Frames/FramesTestSupport.h").

#include "Core/Task.h"
#include "Frames/Buffer.h"
#include "Frames/BufferOpener.h"
#include "Frames/CANDriver.h"
#include "Frames/EthernetDriver.h"
#include "Frames/FlexRayDriver.h"
#include "Frames/Identifier.h"
#include "Frames/LINDriver.h"
#include "Frames/NetworkEvent.h"
#include "Frames/Source.h"
#include "Frames/SourceFinder.h"
#include "Frames/WritableBuffer.h"
#include "Frames/WritableBufferOpener.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace FramesTest {

class TestSourceIdentifier final : public Frames::SourceIdentifier {
public:
	explicit TestSourceIdentifier(std::string name) : name(std::move(name)) {}
	std::string ToString() const override { return name; }
	bool Equals(const Frames::Identifier& rhs) const override {
		auto* other = dynamic_cast<const TestSourceIdentifier*>(&rhs);
		return other && other->name == name;
	}

private:
	std::string name;
};

class TestNetworkIdentifier final : public Frames::NetworkIdentifier {
public:
	TestNetworkIdentifier(std::shared_ptr<Frames::SourceIdentifier> source, Frames::FrameType type, std::string description)
	    : source(std::move(source)), type(type), description(std::move(description)) {}
	std::string ToString() const override { return (source ? source->ToString() : std::string()) + " " + description; }
	bool Equals(const Frames::Identifier& rhs) const override {
		auto* other = dynamic_cast<const TestNetworkIdentifier*>(&rhs);
		return other && other->description == description && other->type == type &&
		       (other->source == source || (other->source && source && other->source->Equals(*source)));
	}
	Frames::FrameType Type() const override { return type; }
	std::string Description() const override { return description; }

private:
	std::shared_ptr<Frames::SourceIdentifier> source;
	Frames::FrameType type;
	std::string description;
};

class TestDriverIdentifier final : public Frames::DriverIdentifier {
public:
	explicit TestDriverIdentifier(std::string description) : description(std::move(description)) {}
	std::string ToString() const override { return description; }
	bool Equals(const Frames::Identifier& rhs) const override {
		auto* other = dynamic_cast<const TestDriverIdentifier*>(&rhs);
		return other && other->description == description;
	}
	std::string Description() const override { return description; }

private:
	std::string description;
};

// What every test driver shares: it records what is submitted, answers a set result, and raises
// OnEvent on request (Raise).
template <typename Base>
class RecordingDriver : public Base {
public:
	explicit RecordingDriver(std::string description = "Test", uint64_t baudRate = 0)
	    : identifier(std::make_shared<TestDriverIdentifier>(std::move(description))), baudRate(baudRate) {}

	std::shared_ptr<Frames::DriverIdentifier> Identifier() const override { return identifier; }
	Frames::Driver::IngressResult SubmitEvent(const std::shared_ptr<Frames::NetworkEvent>& event) override {
		std::lock_guard lock(mutex);
		submitted.push_back(event);
		return answer;
	}
	uint64_t BaudRate() const override { return baudRate; }

	void Answer(Frames::Driver::IngressResult result) {
		std::lock_guard lock(mutex);
		answer = result;
	}
	std::vector<std::shared_ptr<Frames::NetworkEvent>> Submitted() const {
		std::lock_guard lock(mutex);
		return submitted;
	}
	void Raise(const std::shared_ptr<Frames::NetworkEvent>& event) { this->OnEvent()(event); }

private:
	std::shared_ptr<Frames::DriverIdentifier> identifier;
	uint64_t baudRate;
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Frames::NetworkEvent>> submitted;
	Frames::Driver::IngressResult answer = Frames::Driver::IngressResult::Nop;
};

class TestCANDriver final : public RecordingDriver<Frames::CANDriver> {
public:
	using RecordingDriver::RecordingDriver;
	std::optional<uint64_t> FDBaudRate() const override { return fdBaudRate; }
	std::optional<uint64_t> fdBaudRate;
};

class TestEthernetDriver final : public RecordingDriver<Frames::EthernetDriver> {
public:
	using RecordingDriver::RecordingDriver;
};

class TestLINDriver final : public RecordingDriver<Frames::LINDriver> {
public:
	using RecordingDriver::RecordingDriver;
};

// A listen-only FlexRay driver, as a replayed network's: one receive-only entry; Start and Halt
// do nothing; the other CC operations throw RXOnlyControllerException.
class TestFlexRayDriver final : public RecordingDriver<Frames::FlexRayDriver> {
public:
	using RecordingDriver::RecordingDriver;
	std::vector<CCConfigurationEntry> GetCCConfigurations() const override { return {CCConfigurationEntry{true, {}}}; }
	void SetCCConfiguration(uint8_t, const Frames::FlexRayCCConfiguration&) override { throw RXOnlyControllerException(); }
	void Start(uint8_t) override {}
	void Halt(uint8_t) override {}
	bool GetStartWhenGoingOnline(uint8_t) const override { throw RXOnlyControllerException(); }
	void SetStartWhenGoingOnline(uint8_t, bool) override { throw RXOnlyControllerException(); }
	bool GetAllowColdstart(uint8_t) const override { throw RXOnlyControllerException(); }
	void SetAllowColdstart(uint8_t, bool) override { throw RXOnlyControllerException(); }
	bool GetWakeupBeforeStart(uint8_t) const override { throw RXOnlyControllerException(); }
	void SetWakeupBeforeStart(uint8_t, bool) override { throw RXOnlyControllerException(); }
};

// A buffer over a list of events.
class TestBuffer final : public Frames::Buffer {
public:
	explicit TestBuffer(std::vector<std::shared_ptr<Frames::NetworkEvent>> events = {}, std::string fileName = "test")
	    : events(std::move(events)), fileName(std::move(fileName)),
	      identifier(std::make_shared<TestSourceIdentifier>(this->fileName)) {}

	uint64_t NumberOfFrames() override { return events.size(); }
	std::chrono::nanoseconds Duration() override {
		return events.size() < 2 ? std::chrono::nanoseconds(0) : events.back()->Timestamp() - events.front()->Timestamp();
	}
	std::shared_ptr<Frames::NetworkEvent> GetFrame(uint64_t index) override { return events.at(index); }
	std::shared_ptr<Frames::SourceIdentifier> Identifer() override { return identifier; }
	std::vector<std::shared_ptr<Frames::NetworkIdentifier>> Networks() override { return networks; }
	bool IsPrepared() override { return prepared; }
	void Prepare(Core::TaskInterface*) override { prepared = true; }
	std::string TypeString() override { return "TEST"; }
	std::string FileName() override { return fileName; }

	std::vector<std::shared_ptr<Frames::NetworkIdentifier>> networks;

private:
	std::vector<std::shared_ptr<Frames::NetworkEvent>> events;
	std::string fileName;
	std::shared_ptr<Frames::SourceIdentifier> identifier;
	bool prepared = false;
};

// Opens paths that end in its suffix (exactly), yielding a TestBuffer named after the path.
class TestBufferOpener final : public Frames::BufferOpener {
public:
	explicit TestBufferOpener(std::string suffix, std::string type = "TEST") : suffix(std::move(suffix)), type(std::move(type)) {}
	std::string TypeString() const override { return type; }
	bool CanOpen(std::string_view path) const override {
		++asked;
		return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
	}
	std::shared_ptr<Core::Task<std::shared_ptr<Frames::Buffer>>> Open(std::string_view path) const override {
		std::string name(path);
		return std::make_shared<Core::Task<std::shared_ptr<Frames::Buffer>>>(
		    [name](Core::TaskInterface*) -> std::shared_ptr<Frames::Buffer> { return std::make_shared<TestBuffer>(std::vector<std::shared_ptr<Frames::NetworkEvent>>{}, name); });
	}
	mutable std::atomic<int> asked{0};

private:
	std::string suffix;
	std::string type;
};

class TestWritableBuffer final : public Frames::WritableBuffer {
public:
	explicit TestWritableBuffer(std::string fileName) : fileName(std::move(fileName)) {}
	void Append(const std::shared_ptr<Frames::Frame>&) override { ++count; }
	uint64_t NumberOfFrames() const override { return count; }
	std::string TypeString() const override { return "TEST"; }
	std::string FileName() const override { return fileName; }

private:
	std::string fileName;
	uint64_t count = 0;
};

class TestWritableBufferOpener final : public Frames::WritableBufferOpener {
public:
	explicit TestWritableBufferOpener(std::string suffix) : suffix(std::move(suffix)) {}
	std::string TypeString() const override { return "TEST"; }
	bool CanWrite(std::string_view path) const override {
		return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
	}
	std::shared_ptr<Frames::WritableBuffer> Open(std::string_view path) const override {
		return std::make_shared<TestWritableBuffer>(std::string(path));
	}

private:
	std::string suffix;
};

// A source that does nothing but hold its description.
class TestSource final : public Frames::Source {
public:
	explicit TestSource(std::string description) : description(std::move(description)) {}
	SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Core::Task<void>> Open() override { return Nothing(); }
	std::shared_ptr<Core::Task<void>> Start() override { return Nothing(); }
	std::shared_ptr<Core::Task<void>> Stop() override { return Nothing(); }
	std::shared_ptr<Core::Task<void>> Close() override { return Nothing(); }
	std::shared_ptr<Frames::SourceIdentifier> Identifier() const override { return std::make_shared<TestSourceIdentifier>(description); }
	std::string Description() const override { return description; }
	State SourceState() const override { return State::Ready; }
	std::string UniqueIdentifierString() const override { return description; }
	std::string TypeString() const override { return "Test"; }
	std::string DisplayName() const override { return TypeString() + " " + UniqueIdentifierString(); }
	std::vector<std::shared_ptr<Frames::Driver>> AvailableDrivers() const override { return {}; }
	std::map<std::string, std::string> ReportedVersions() const override { return {}; }

private:
	static std::shared_ptr<Core::Task<void>> Nothing() {
		return std::make_shared<Core::Task<void>>([](Core::TaskInterface*) {});
	}
	std::string description;
};

// Handles descriptions that begin with its prefix; Find gives one TestSource per call, named
// prefix + ":" + description; Discover gives `discovered`.
class TestSourceFinder final : public Frames::SourceFinder {
public:
	explicit TestSourceFinder(std::string prefix) : prefix(std::move(prefix)) {}
	std::vector<std::shared_ptr<Frames::Source>> Discover() override { return discovered; }
	bool IsHandlerFor(const std::string& description) override { return description.starts_with(prefix); }
	std::vector<std::shared_ptr<Frames::Source>> Find(const std::string& description) override {
		return {std::make_shared<TestSource>(prefix + ":" + description)};
	}
	std::vector<std::shared_ptr<Frames::Source>> discovered;

private:
	std::string prefix;
};

} // namespace FramesTest
