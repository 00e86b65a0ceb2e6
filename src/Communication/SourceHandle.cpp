#include "Communication/SourceHandle.h"

#include <string>

namespace Communication {

InvalidStateExceptionImpl::InvalidStateExceptionImpl(int32_t currentState, std::vector<int32_t> acceptableStates)
    : InvalidStateException(Text(currentState, acceptableStates)), currentState(currentState),
      acceptableStates(std::move(acceptableStates)) {}

const char* InvalidStateExceptionImpl::StateName(int32_t state) noexcept {
	switch (state) {
	case 0:
		return "Uninitialized";
	case 1:
		return "Not Ready";
	case 2:
		return "Ready";
	case 3:
		return "Opening";
	case 4:
		return "Open";
	case 5:
		return "Online";
	case 6:
		return "Closing";
	case 7:
		return "Disconnected";
	default:
		return "Unknown";
	}
}

std::string InvalidStateExceptionImpl::Text(int32_t currentState, const std::vector<int32_t>& acceptableStates) {
	std::string text = "The current state of the source handle was ";
	text += StateName(currentState);
	text += " however only ";
	for (std::size_t i = 0; i < acceptableStates.size(); ++i) {
		if (i != 0)
			text += " or ";
		text += StateName(acceptableStates[i]);
	}
	text += acceptableStates.size() == 1 ? " was" : " were";
	text += " acceptable";
	return text;
}

} // namespace Communication
