#include "AUTOSAR/Classic/EthIf/EthIfReferences.h"

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <regex>
#include <stdexcept>

namespace AUTOSAR::Classic::EthIfReferences {

namespace {

// A reference pattern, compiled once per process.
struct Pattern {
	explicit Pattern(const char* text) : text(text), regex(this->text, std::regex::ECMAScript) {}
	std::string text;
	std::regex regex;
};

#define TARQO_ETHIF_PATTERN(name, text) \
	const Pattern& name() { \
		static const Pattern pattern(text); \
		return pattern; \
	}
TARQO_ETHIF_PATTERN(PhysControllerPattern, R"(#\/EthIf\/EthIfConfigSet\/EthIfPhysController\/(\d+))")
TARQO_ETHIF_PATTERN(EthCtrlPattern, R"(#\/Eth\/(\d+)\/EthConfigSet\/EthCtrlConfig\/(\d+))")
TARQO_ETHIF_PATTERN(WEthCtrlPattern, R"(#\/WEth\/(\d+)\/WEthConfigSet\/WEthCtrlConfig\/(\d+))")
TARQO_ETHIF_PATTERN(EthTrcvPattern, R"(#\/EthTrcv\/(\d+)\/EthTrcvConfigSet\/EthTrcvConfig\/(\d+))")
TARQO_ETHIF_PATTERN(WEthTrcvPattern, R"(#\/WEthTrcv\/(\d+)\/WEthTrcvConfigSet\/WEthTrcvConfig\/(\d+))")
TARQO_ETHIF_PATTERN(EthSwtPattern, R"(#\/EthSwt\/(\d+)\/EthSwtConfig\/(\d+))")
TARQO_ETHIF_PATTERN(EthSwtPortPattern, R"(#\/EthSwt\/(\d+)\/EthSwtConfig\/(\d+)\/EthSwtPort\/(\d+))")
TARQO_ETHIF_PATTERN(RadioConfigSetPattern, R"(#\/WEthTrcv\/(\d+)\/WEthTrcvRadioConfigSet\/(\d+))")
TARQO_ETHIF_PATTERN(PortGroupPattern, R"(#\/EthIf\/EthIfConfigSet\/EthIfSwitchPortGroup\/(\d+))")
TARQO_ETHIF_PATTERN(ModuleIndexPattern, R"(#\/\w+\/(\d+))")
TARQO_ETHIF_PATTERN(SwitchPositionPattern, R"(#\/\w+\/\d+\/\w+\/(\d+))")
#undef TARQO_ETHIF_PATTERN

std::smatch Resolve(const std::string& reference, const Pattern& pattern) {
	return ECUConfiguration::ResolveReference(reference, pattern.text, pattern.regex);
}

int Group(const std::smatch& match, std::size_t group) {
	return std::stoi(match[group].str());
}

int Searched(const std::string& reference, const Pattern& pattern) {
	std::smatch match;
	if (!std::regex_search(reference, match, pattern.regex))
		throw std::runtime_error("Regex search failed when trying to extract the module index from reference \"" +
		                         reference + "\"");
	return std::stoi(match[1].str());
}

} // namespace

int Checked(const std::string& reference, const char* list, int position, int size) {
	if (position >= size)
		throw std::runtime_error("Reference \"" + reference + "\" names entry " + std::to_string(position) + " of " +
		                         list + ", which holds " + std::to_string(size) + " entries");
	return position;
}

int ExtractModuleIndex(const std::string& reference) {
	return Searched(reference, ModuleIndexPattern());
}

int SwitchPosition(const std::string& reference) {
	return Searched(reference, SwitchPositionPattern());
}

int PortGroupPosition(const std::string& reference) {
	return Group(Resolve(reference, PortGroupPattern()), 1);
}

const pb::EthIfPhysControllerType& ResolvePhysController(const pb::ECUConfiguration& config,
                                                         const std::string& reference) {
	const auto& list = config.ethif().ethifconfigset().ethifphyscontroller();
	const int p = Group(Resolve(reference, PhysControllerPattern()), 1);
	return list.Get(Checked(reference, "EthIfPhysController", p, list.size()));
}

const pb::EthCtrlConfigType& ResolveEthCtrl(const pb::ECUConfiguration& config, const std::string& reference) {
	const auto match = Resolve(reference, EthCtrlPattern());
	const int g1 = Group(match, 1), g2 = Group(match, 2);
	const auto& driver = config.eth(Checked(reference, "Eth", g1, config.eth_size()));
	const auto& list = driver.ethconfigset().ethctrlconfig();
	return list.Get(Checked(reference, "EthCtrlConfig", g2, list.size()));
}

const pb::WEthCtrlConfigType& ResolveWEthCtrl(const pb::ECUConfiguration& config, const std::string& reference) {
	const auto match = Resolve(reference, WEthCtrlPattern());
	const int g1 = Group(match, 1), g2 = Group(match, 2);
	const auto& driver = config.weth(Checked(reference, "WEth", g1, config.weth_size()));
	const auto& list = driver.wethconfigset().wethctrlconfig();
	return list.Get(Checked(reference, "WEthCtrlConfig", g2, list.size()));
}

const pb::EthTrcvConfigType& ResolveEthTrcv(const pb::ECUConfiguration& config, const std::string& reference) {
	const auto match = Resolve(reference, EthTrcvPattern());
	const int g1 = Group(match, 1), g2 = Group(match, 2);
	const auto& driver = config.ethtrcv(Checked(reference, "EthTrcv", g1, config.ethtrcv_size()));
	const auto& list = driver.ethtrcvconfigset().ethtrcvconfig();
	return list.Get(Checked(reference, "EthTrcvConfig", g2, list.size()));
}

const pb::WEthTrcvConfigType& ResolveWEthTrcvConfig(const pb::ECUConfiguration& config, const std::string& reference) {
	const auto match = Resolve(reference, WEthTrcvPattern());
	const int g1 = Group(match, 1), g2 = Group(match, 2);
	const auto& driver = config.wethtrcv(Checked(reference, "WEthTrcv", g1, config.wethtrcv_size()));
	const auto& list = driver.wethtrcvconfigset().wethtrcvconfig();
	return list.Get(Checked(reference, "WEthTrcvConfig", g2, list.size()));
}

const pb::WEthTrcvRadioConfigSetType& ResolveWEthTrcvRadioConfigSet(const pb::ECUConfiguration& config,
                                                                     const std::string& reference) {
	const auto match = Resolve(reference, RadioConfigSetPattern());
	const int g1 = Group(match, 1), g2 = Group(match, 2);
	const auto& driver = config.wethtrcv(Checked(reference, "WEthTrcv", g1, config.wethtrcv_size()));
	const auto& list = driver.wethtrcvradioconfigset();
	return list.Get(Checked(reference, "WEthTrcvRadioConfigSet", g2, list.size()));
}

const pb::EthSwtConfigType& ResolveEthSwt(const pb::ECUConfiguration& config, const std::string& reference) {
	const auto match = Resolve(reference, EthSwtPattern());
	const int g1 = Group(match, 1), g2 = Group(match, 2);
	const auto& driver = config.ethswt(Checked(reference, "EthSwt", g1, config.ethswt_size()));
	return driver.ethswtconfig(Checked(reference, "EthSwtConfig", g2, driver.ethswtconfig_size()));
}

const pb::EthSwtPortType& ResolveEthSwtPort(const pb::ECUConfiguration& config, const std::string& reference) {
	const auto match = Resolve(reference, EthSwtPortPattern());
	const int g1 = Group(match, 1), g2 = Group(match, 2), g3 = Group(match, 3);
	const auto& driver = config.ethswt(Checked(reference, "EthSwt", g1, config.ethswt_size()));
	const auto& swt = driver.ethswtconfig(Checked(reference, "EthSwtConfig", g2, driver.ethswtconfig_size()));
	return swt.ethswtport(Checked(reference, "EthSwtPort", g3, swt.ethswtport_size()));
}

} // namespace AUTOSAR::Classic::EthIfReferences
