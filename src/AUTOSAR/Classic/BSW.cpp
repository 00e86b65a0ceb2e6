#include "AUTOSAR/Classic/BSW.h"

namespace AUTOSAR::Classic {

namespace {
constexpr std::string_view Version = "Classic";
}

void ThrowCompileError(std::string_view module, std::string_view reason) {
	throw CompileError("Error compiling AUTOSAR " + std::string(Version) + " module " + std::string(module) + ": " +
	                   std::string(reason));
}

void ThrowLinkError(std::string_view module, std::string_view function) {
	throw LinkError("Error linking AUTOSAR " + std::string(Version) + " module " + std::string(module) +
	                ": Could not find " + std::string(function));
}

void ThrowGone(std::string_view what) {
	throw std::runtime_error(std::string(what) + " is gone");
}

} // namespace AUTOSAR::Classic
