#include "AUTOSAR/Classic/BSW.h"

#include <sstream>

namespace AUTOSAR::Classic {

namespace {
constexpr std::string_view Version = "Classic";
}

void CompileError::Raise(const char* module, std::string_view detail) {
	std::ostringstream text;
	text << "Error compiling AUTOSAR " << Version << " module " << module << ": " << detail;
	throw CompileError(text.str());
}

void LinkError::Raise(const char* module, std::string_view function) {
	std::ostringstream text;
	text << "Error linking AUTOSAR " << Version << " module " << module << ": Could not find " << function;
	throw LinkError(text.str());
}

void ThrowGone(std::string_view what) {
	throw std::runtime_error(std::string(what) + " is gone");
}

} // namespace AUTOSAR::Classic
