#pragma once

#include "Core/ObjectLevels.h"
#include "Core/ResolverObject.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace Communication {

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
