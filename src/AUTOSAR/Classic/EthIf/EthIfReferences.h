#pragma once
// The EcuC references the Ethernet interface follows. Each reference must match its pattern in
// full (std::runtime_error "Regex match failed while trying to resolve reference "<ref>"");
// its numbers are list positions, converted with std::stoi (std::out_of_range "stoi" beyond
// int), and a position beyond its list throws std::runtime_error naming the reference. The
// caller holds the configuration lock of the ECU configuration the message belongs to, or owns
// the message.

#include <string>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class ECUConfiguration;
class EthIfPhysControllerType;
class EthCtrlConfigType;
class WEthCtrlConfigType;
class EthTrcvConfigType;
class WEthTrcvConfigType;
class WEthTrcvRadioConfigSetType;
class EthSwtConfigType;
class EthSwtPortType;
} // namespace morvadelle::tarqo::rpc::AUTOSAR

namespace AUTOSAR::Classic::EthIfReferences {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

// The driver instance of a driver reference: the first number after "#/<word>/", found by a
// search; std::runtime_error "Regex search failed when trying to extract the module index from
// reference "<ref>"" when there is none.
int ExtractModuleIndex(const std::string& reference);
// The switch position of a switch-port reference (its second number), found by a search.
int SwitchPosition(const std::string& reference);
// The position a port-group reference names in the EthIfSwitchPortGroup list.
int PortGroupPosition(const std::string& reference);

const pb::EthIfPhysControllerType& ResolvePhysController(const pb::ECUConfiguration& config,
                                                         const std::string& reference);
const pb::EthCtrlConfigType& ResolveEthCtrl(const pb::ECUConfiguration& config, const std::string& reference);
const pb::WEthCtrlConfigType& ResolveWEthCtrl(const pb::ECUConfiguration& config, const std::string& reference);
const pb::EthTrcvConfigType& ResolveEthTrcv(const pb::ECUConfiguration& config, const std::string& reference);
const pb::WEthTrcvConfigType& ResolveWEthTrcvConfig(const pb::ECUConfiguration& config, const std::string& reference);
const pb::WEthTrcvRadioConfigSetType& ResolveWEthTrcvRadioConfigSet(const pb::ECUConfiguration& config,
                                                                     const std::string& reference);
const pb::EthSwtConfigType& ResolveEthSwt(const pb::ECUConfiguration& config, const std::string& reference);
const pb::EthSwtPortType& ResolveEthSwtPort(const pb::ECUConfiguration& config, const std::string& reference);

// The position as an index into a list of `size` entries; std::runtime_error naming the
// reference and the list when it lies beyond.
int Checked(const std::string& reference, const char* list, int position, int size);

} // namespace AUTOSAR::Classic::EthIfReferences
