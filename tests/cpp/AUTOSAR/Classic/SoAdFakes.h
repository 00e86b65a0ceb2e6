#pragma once
// Recording stand-ins for the neighbours of the socket adaptor, filled into a hand-made link
// scope: the Det's ReportError and the TcpIp slots SoAd calls record their arguments.

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace TestSupport {

struct SoAdNeighbours {
	// (module, instance, service, error) of each ReportError call; the fake returns.
	std::vector<std::array<unsigned, 4>> devErrors;
	// (socket, parameter, value) of each TcpIp_ChangeParameter call.
	std::vector<std::array<uint32_t, 3>> parameters;

	void Fill(AUTOSAR::Classic::LinkScope& scope) {
		AUTOSAR::Classic::LinkScope::Guard guard(scope);
		scope.Ensure<AUTOSAR::Classic::DetLinkScope>().ReportError = [this](uint16_t m, uint8_t i, uint8_t s, uint8_t e) {
			devErrors.push_back({m, i, s, e});
			return uint8_t(0);
		};
		scope.Ensure<AUTOSAR::Classic::TcpIpLinkScope>().ChangeParameter = [this](uint32_t socket, uint32_t parameter,
		                                                                         uint32_t value) {
			parameters.push_back({socket, parameter, value});
			return uint8_t(0);
		};
	}
};

} // namespace TestSupport
