#pragma once
// Recording stand-ins for the neighbours of the socket adaptor, filled into a hand-made link
// scope: the Det's ReportError and the TcpIp slots SoAd calls record their arguments.

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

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

// A socket adaptor made from a configuration and precompiled into its own link scope, with the
// recording neighbours filled in.
class SoAdFixtureBase : public ::testing::Test {
protected:
	void Make(const AUTOSAR::Classic::ECUConfiguration::Message& message = {}) {
		config = AUTOSAR::Classic::ECUConfiguration::New(message);
		soad = std::static_pointer_cast<AUTOSAR::Classic::SoAdImpl>(AUTOSAR::Classic::SoAd::New(config));
		fakes.Fill(*scope);
		AUTOSAR::Classic::LinkScope::Guard guard(*scope);
		soad->PreCompile(scope);
	}
	AUTOSAR::Classic::SoAdLinkScope& Table() { return scope->Ensure<AUTOSAR::Classic::SoAdLinkScope>(); }

	testsupport::LogCapture log;
	std::shared_ptr<AUTOSAR::Classic::LinkScope> scope = AUTOSAR::Classic::LinkScope::New();
	std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> config;
	std::shared_ptr<AUTOSAR::Classic::SoAdImpl> soad;
	SoAdNeighbours fakes;
};

} // namespace TestSupport
