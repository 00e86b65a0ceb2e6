#pragma once
// The EcuC reference of a PDU of the ECU configuration's PDU collection.

#include <string>

namespace TestSupport {

inline std::string Pdu(int n) {
	return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(n);
}

} // namespace TestSupport
