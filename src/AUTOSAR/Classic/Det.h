#pragma once
// The development error tracer of a virtual AUTOSAR Classic ECU. Modules report development
// errors, runtime errors and transient faults through the slots of the DetLinkScope, which the
// tracer binds to itself when it links; each report runs the hooks its configuration names,
// logs one line under "AUTOSAR Det" and, for a development error, throws std::logic_error.
// Nothing in the ECU calls Init: until a script or a module calls the Init slot, development
// errors fail with "Det_ReportError was called before Det_Init".
//
// Link runs while the ECU is built, under the ECU mutex that every report also holds, so the
// hook lists are never rewritten during a report.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Types.h"

#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class Det : public BSW {
public:
	static std::shared_ptr<Det> New(const std::shared_ptr<ECUConfiguration>& ecuConfig);

	virtual void Init(const Det_ConfigType* config) = 0;
	virtual Std_ReturnType ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId) = 0;
	virtual void Start() = 0;
	virtual Std_ReturnType ReportRuntimeError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId,
	                                          uint8_t errorId) = 0;
	virtual Std_ReturnType ReportTransientFault(uint16_t moduleId, uint8_t instanceId, uint8_t apiId,
	                                            uint8_t errorId) = 0;
	virtual void GetVersionInfo(Std_VersionInfoType* versionInfo) = 0;
};

} // namespace AUTOSAR::Classic
