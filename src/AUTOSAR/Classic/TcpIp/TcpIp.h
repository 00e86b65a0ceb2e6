#pragma once
// The TCP/IP module (AUTOSAR TcpIp, module id 170) of a virtual ECU: publishes the TcpIp API in
// the 30 slots of the ECU's TcpIpLinkScope, starts an instance of the embedded TCP/IP stack in
// TcpIp_Init, runs each controller's communication mode and announces local address
// assignments to its socket owners. Socket work is done by whatever replaces its socket slots
// (the Classic point processor or Python). Made with TcpIp::New and taken through PreCompile,
// Link and PostBuild by its creator; the ECU instance never creates one.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>

namespace AUTOSAR::Classic {

class ECUConfiguration;

class TcpIp : public BSW {
public:
	// std::invalid_argument unless the configuration was made by ECUConfiguration.New.
	static std::shared_ptr<TcpIp> New(const std::shared_ptr<ECUConfiguration>& config);
};

} // namespace AUTOSAR::Classic
