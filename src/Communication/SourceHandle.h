#pragma once

#include "Core/ObjectLevels.h"
#include "Core/ResolverObject.h"
#include "Core/Task.h"
#include "Frames/Driver.h"
#include "Frames/Source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Core {
class ResolverCollection;
}
namespace morvadelle::tarqo::rpc::Communication {
class SourceHandle;
}

namespace Communication {

class Cluster;

// Represents a data source and discovery object relationship: the model object that finds one
// frame source from a textual description, holds it, mirrors its connection state and returns
// the tasks that open, start, stop, close and reset it.
class SourceHandle : public Core::ResolverObject {
public:
	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationSourceHandle; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationSourceHandle || Core::ResolverObject::IsObjectLevel(level);
	}

	// Qualifies the state NotReady.
	enum class NotReadyReason : int32_t {
		NotApplicable = 0,
		NotFound = 1,       // no source matches the description
		SourceWentAway = 2, // the source that was held is gone or was reset
		Initializing = 3,   // the handle has just been initialised and has not searched yet
	};

	// A state requirement that was not met. The states are 32-bit values of
	// Frames::Source::State; the text is built from the exception's own two members.
	class InvalidStateException : public std::runtime_error {
	public:
		using std::runtime_error::runtime_error;
		~InvalidStateException() override = default;
		const char* what() const noexcept override { return std::runtime_error::what(); }
		virtual int32_t CurrentState() const noexcept = 0;
		virtual const std::vector<int32_t>& AcceptableStates() const noexcept = 0;
	};

	using ForEachCluster = std::function<void(const std::shared_ptr<Cluster>&)>;
	using Configuration = morvadelle::tarqo::rpc::Communication::SourceHandle;

	// A handle holding a copy of the configuration; usable after Initialize.
	static std::shared_ptr<SourceHandle> New(const Configuration& config);

	// The handle's state: the held source's, or one the handle set itself.
	virtual Frames::Source::State SourceState() const = 0;
	virtual NotReadyReason GetNotReadyReason() const = 0;
	// The held source; empty while none is held.
	virtual std::shared_ptr<Frames::Source> Source() const = 0;
	// The child collections "Discovery" and "Controllers".
	virtual std::shared_ptr<Core::ResolverCollection> Discovery() const = 0;
	virtual std::shared_ptr<Core::ResolverCollection> Controllers() const = 0;
	virtual void AddDiscovery(const std::shared_ptr<Core::ResolverObject>& obj) = 0;
	// The first driver of the held source whose description matches, ignoring spaces and ASCII
	// case; empty when none does or no source is held.
	virtual std::shared_ptr<Frames::Driver> GetDriverFromDescription(const std::string& description) = 0;
	// True when a source matches the configured description.
	virtual bool SearchFor() = 0;
	// Tasks, not yet run.
	virtual std::shared_ptr<Core::Task<void>> Open() = 0;
	// Builds the discovery objects of every driver once per handle and calls forEachCluster
	// with each discovery cluster.
	virtual void SetupDiscoveryClusters(const ForEachCluster& forEachCluster) = 0;
	virtual std::shared_ptr<Core::Task<void>> Start() = 0;
	virtual std::shared_ptr<Core::Task<void>> Stop() = 0;
	virtual std::shared_ptr<Core::Task<void>> Close() = 0;
	virtual std::shared_ptr<Core::Task<void>> ResetSource() = 0;
};

// The implementation of SourceHandle::InvalidStateException: "The current state of the source
// handle was " + the current state's name + " however only " + the acceptable states' names
// joined by " or " + " was acceptable" (one state) or " were acceptable" (several).
class InvalidStateExceptionImpl final : public SourceHandle::InvalidStateException {
public:
	InvalidStateExceptionImpl(int32_t currentState, std::vector<int32_t> acceptableStates);

	int32_t CurrentState() const noexcept override { return currentState; }
	const std::vector<int32_t>& AcceptableStates() const noexcept override { return acceptableStates; }

	// "Uninitialized", "Not Ready", "Ready", "Opening", "Open", "Online", "Closing",
	// "Disconnected" for 0 to 7; "Unknown" for any other value.
	static const char* StateName(int32_t state) noexcept;

private:
	static std::string Text(int32_t currentState, const std::vector<int32_t>& acceptableStates);

	int32_t currentState;
	std::vector<int32_t> acceptableStates;
};

} // namespace Communication
