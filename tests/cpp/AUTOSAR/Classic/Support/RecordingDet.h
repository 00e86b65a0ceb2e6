#pragma once
// A Det for module tests: its ReportError slot records each report (module, instance, service,
// error) and answers E_OK, so that a module's own exception after the report is what the test
// sees.

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"

#include <array>
#include <memory>
#include <vector>

namespace TestSupport {

struct DetReport {
	uint16_t module = 0;
	uint8_t instance = 0;
	uint8_t service = 0;
	uint8_t error = 0;
	bool operator==(const DetReport&) const = default;
};

class RecordingDet {
public:
	explicit RecordingDet(AUTOSAR::Classic::LinkScope& scope) {
		auto log = reports;
		AUTOSAR::Classic::LinkScope::Guard guard(scope);
		scope.Ensure<AUTOSAR::Classic::DetLinkScope>().ReportError = [log](uint16_t module, uint8_t instance,
		                                                                   uint8_t service, uint8_t error) -> uint8_t {
			log->push_back({module, instance, service, error});
			return 0;
		};
	}
	const std::vector<DetReport>& Reports() const { return *reports; }
	void Clear() { reports->clear(); }

private:
	std::shared_ptr<std::vector<DetReport>> reports = std::make_shared<std::vector<DetReport>>();
};

} // namespace TestSupport
