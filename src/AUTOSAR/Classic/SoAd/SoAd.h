#pragma once
// The socket adaptor (AUTOSAR SoAd, module id 56) of a virtual ECU: carries the PDUs of its upper
// layers (PduR, UdpNm, Xcp, Sd, DoIP) over the socket connections of the TcpIp module. Its API
// is published in the 37 slots of the ECU's SoAdLinkScope by PreCompile; everything it does
// goes through those slots and the slots of its neighbours' tables, under the ECU mutex that its
// callers hold.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class SoAd : public BSW {
public:
	// std::invalid_argument unless the configuration was made by ECUConfiguration.New.
	static std::shared_ptr<SoAd> New(const std::shared_ptr<ECUConfiguration>& ecuConfig);
};

} // namespace AUTOSAR::Classic
