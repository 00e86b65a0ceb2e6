#pragma once
// The FlexRay interface of a virtual AUTOSAR Classic ECU: the layer between the PDU-level
// modules (PduR, FrTp, FrArTp, FrNm, FrTSyn, Xcp) and the FlexRay driver instances. Upper layers
// hand it PDUs with FrIf_Transmit; per-cluster job lists, run by the cluster main functions the
// ECU schedules, pack the PDUs into L-PDUs with update bits and hand them to the Fr driver,
// confirm transmissions, and cut received L-PDUs into PDUs for their upper layers. Controller and
// transceiver services are passed to the Fr and FrTrcv driver instances.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/Types.h"

#include <memory>
#include <stdexcept>

namespace AUTOSAR::Classic {

class ECUConfiguration;

enum FrIf_StateType : uint8_t { FRIF_STATE_OFFLINE = 0, FRIF_STATE_ONLINE = 1 };
enum FrIf_StateTransitionType : uint8_t { FRIF_GOTO_OFFLINE = 0, FRIF_GOTO_ONLINE = 1 };

class FrIf : public BSW {
public:
	// A development error of the interface; the text is the report's additional information.
	class DevelopmentError : public std::logic_error {
	public:
		using std::logic_error::logic_error;
	};

	// std::invalid_argument when the configuration was not made by ECUConfiguration::New.
	static std::shared_ptr<FrIf> Create(const std::shared_ptr<ECUConfiguration>& config);
};

} // namespace AUTOSAR::Classic
