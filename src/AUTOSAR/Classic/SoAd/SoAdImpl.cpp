#include "AUTOSAR/Classic/SoAd/SoAdImpl.h"

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/SoAdLinkScope.h"
#include "AUTOSAR/Classic/TcpIpLinkScope.h"
#include "Core/Logger.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <cmath>
#include <regex>
#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic {

namespace {

namespace rpc = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* LogTag = "AUTOSAR SoAd";

const rpc::SoAdType& SoAdConfig(const ECUConfiguration& ecuConfig) {
	const auto& config = ecuConfig.Configuration();
	return config.has_soad() ? config.soad() : rpc::SoAdType::default_instance();
}

// Binds a slot to a member of the module through a weak reference.
template <typename Sig>
struct SlotBinder;

template <typename R, typename... A>
struct SlotBinder<R(A...)> {
	static auto Bind(std::weak_ptr<SoAdImpl> weak, R (SoAdImpl::*member)(A...)) {
		return [weak = std::move(weak), member](A... args) -> R {
			auto module = weak.lock();
			if (!module)
				ThrowGone("SoAd");
			return (module.get()->*member)(args...);
		};
	}
};

} // namespace

namespace SoAdTypes {

std::size_t ResolveIndex(const std::string& reference, std::string_view pattern, const std::regex& regex,
                         std::size_t size) {
	auto match = ECUConfiguration::ResolveReference(reference, pattern, regex);
	try {
		return ECUConfiguration::Index(match, 1, size);
	} catch (const std::out_of_range& e) {
		throw std::runtime_error(e.what());
	}
}

UpperLayer UpperLayerOfModuleRef(std::string_view ref) {
	constexpr std::pair<std::string_view, UpperLayer> names[] = {{"PduR", UpperLayer::PduR},
	                                                             {"UdpNm", UpperLayer::UdpNm},
	                                                             {"Xcp", UpperLayer::Xcp},
	                                                             {"Sd", UpperLayer::Sd},
	                                                             {"DoIP", UpperLayer::DoIP}};
	for (const auto& [name, layer] : names)
		if (ref.find(name) != std::string_view::npos)
			return layer;
	throw std::logic_error("Unrecognized upper layer");
}

} // namespace SoAdTypes

std::shared_ptr<SoAd> SoAd::New(const std::shared_ptr<ECUConfiguration>& ecuConfig) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("SoAd requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<SoAdImpl>(std::move(impl));
}

SoAdImpl::SoAdImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig) : ecuConfig(std::move(ecuConfig)) {}

Core::Object::ReaderLock SoAdImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

void SoAdImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	LinkScope::Guard guard(*scope);
	auto& table = scope->Ensure<SoAdLinkScope>();
	std::weak_ptr<SoAdImpl> self = std::static_pointer_cast<SoAdImpl>(shared_from_this());
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_TABLE_END
#define TARQO_LINK_SLOT(Name, Sig) table.Name = SlotBinder<Sig>::Bind(self, &SoAdImpl::Name);
#include "AUTOSAR/Classic/SoAdLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_TABLE_END
#undef TARQO_LINK_SLOT
}

void SoAdImpl::Link(const std::shared_ptr<LinkScope>&) {}

void SoAdImpl::PostBuild() {}

const google::protobuf::Message* SoAdImpl::GetModuleConfig() {
	auto lock = LockConfiguration();
	return &SoAdConfig(*ecuConfig);
}

void SoAdImpl::ReportDevError(uint8_t serviceId, uint8_t errorId) {
	if (!linkScope)
		throw std::logic_error("SoAd has no link scope: PreCompile was not called");
	linkScope->Ensure<DetLinkScope>().ReportError(SoAdTypes::ModuleId, 0, serviceId, errorId);
	throw std::logic_error("Dev error with error code " + std::to_string(errorId) + " occurred in service with ID " +
	                       std::to_string(serviceId));
}

void SoAdImpl::CheckInitialized(uint8_t serviceId) {
	if (devErrorDetect && !initialized)
		ReportDevError(serviceId, SoAdTypes::SOAD_E_NOTINIT);
}

void SoAdImpl::GetVersionInfo(Std_VersionInfoType* versionInfo) {
	if (!versionInfo)
		return;
	versionInfo->moduleID = SoAdTypes::ModuleId;
	versionInfo->sw_major_version = 1;
	versionInfo->sw_minor_version = 0;
	versionInfo->sw_patch_version = 0;
	versionInfo->vendorID = 0;
}

uint8_t SoAdImpl::TpChangeParameter(uint16_t, TPParameterType, uint16_t) {
	return E_NOT_OK;
}

void SoAdImpl::Init(const SoAd_ConfigType*) {
	auto lock = LockConfiguration();
	if (initialized) {
		if (!warnedEdit &&
		    !google::protobuf::util::MessageDifferencer::Equals(snapshot->soad(), ecuConfig->Configuration().soad())) {
			warnedEdit = true;
			Core::Log(LogTag).w() << "The SoAd configuration was changed after SoAd_Init; the change is not applied "
			                         "until the module is created again";
		}
		return;
	}
	tables = {};
	snapshot = std::make_unique<ECUConfiguration::Message>(ecuConfig->Configuration());
	const auto& soad = snapshot->soad();
	devErrorDetect = soad.has_soadgeneral() && soad.soadgeneral().soaddeverrordetect();
	BuildTables();
	initialized = true;
}

TcpIpLinkScope& SoAdImpl::TcpIpTable() {
	return linkScope->Ensure<TcpIpLinkScope>();
}

void SoAdImpl::ApplySocketParameters(uint16_t socketId, const rpc::SoAdSocketConnectionGroupType& group) {
	auto& tcpIp = TcpIpTable();
	auto send = [&](uint8_t parameter, uint64_t value) {
		const uint8_t byte = uint8_t(value);
		tcpIp.ChangeParameter(socketId, parameter, &byte);
	};
	auto low = [](uint64_t value) { return uint8_t(value & 0xFF); };
	if (low(group.soadsocketframepriority()))
		send(1, low(group.soadsocketframepriority()));
	if (group.soadsocketpathmtuenable())
		send(9, 1);
	if (low(group.soadsocketflowlabel()))
		send(10, low(group.soadsocketflowlabel()));
	if (low(group.soadsocketdifferentiatedservicesfield()))
		send(11, low(group.soadsocketdifferentiatedservicesfield()));
	const auto& protocol = group.soadsocketprotocol();
	if (protocol.has_soadsockettcp()) {
		const auto& tcp = protocol.soadsockettcp();
		// Whole seconds, cut to their low byte; out-of-range values send nothing.
		auto seconds = [&](double value) -> uint8_t {
			return std::isfinite(value) && value >= 0 && value < 18446744073709551616.0 ? low(uint64_t(value)) : 0;
		};
		if (low(group.soadsockettprxbuffermin()))
			send(0, low(group.soadsockettprxbuffermin()));
		send(2, tcp.soadsockettcpnodelay() ? 0 : 1);
		send(3, tcp.soadsockettcpkeepalive() ? 1 : 0);
		if (seconds(tcp.soadsockettcpkeepalivetime()))
			send(5, seconds(tcp.soadsockettcpkeepalivetime()));
		if (low(tcp.soadsockettcpkeepaliveprobesmax()))
			send(6, low(tcp.soadsockettcpkeepaliveprobesmax()));
		if (seconds(tcp.soadsockettcpkeepaliveinterval()))
			send(7, seconds(tcp.soadsockettcpkeepaliveinterval()));
		std::string filterRef = tcp.soadsockettcpoptionfilterref();
		std::string tlsRef = tcp.soadsockettcptlsconnectionref();
		// The low byte of the id of the list entry a reference names, read under the configuration lock.
		auto referencedId = [&](const std::string& ref, std::string_view pattern, const std::regex& regex,
		                        const auto& list, auto id) {
			auto lock = LockConfiguration();
			return low((list(*ecuConfig).Get(int(SoAdTypes::ResolveIndex(ref, pattern, regex, list(*ecuConfig).size()))).*id)());
		};
		if (!filterRef.empty()) {
			static const char* pattern = "#\\/TcpIp\\/TcpIpConfig\\/TcpIpTcpConfig\\/TcpIpTcpConfigOptionFilter\\/(\\d+)";
			static const std::regex regex(pattern);
			send(8, referencedId(
			            filterRef, pattern, regex,
			            [](const ECUConfiguration& c) -> auto& {
				            return c.Configuration().tcpip().tcpipconfig().tcpiptcpconfig().tcpiptcpconfigoptionfilter();
			            },
			            &rpc::TcpIpTcpConfigOptionFilterType::tcpiptcpconfigoptionfilterid));
		}
		if (!tlsRef.empty()) {
			static const char* pattern = "#\\/TcpIp\\/TcpIpConfig\\/TcpIpTlsConfig\\/TcpIpTlsConnection\\/(\\d+)";
			static const std::regex regex(pattern);
			send(13, referencedId(
			             tlsRef, pattern, regex,
			             [](const ECUConfiguration& c) -> auto& {
				             return c.Configuration().tcpip().tcpipconfig().tcpiptlsconfig().tcpiptlsconnection();
			             },
			             &rpc::TcpIpTlsConnectionType::tcpiptlsconnectionid));
		}
	} else if (protocol.has_soadsocketudp()) {
		if (protocol.soadsocketudp().soadsocketudpchecksumenabled())
			send(12, 1);
	}
}

namespace BSWFactories {

BSWFactory SoAd() {
	return {[](const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t) -> std::shared_ptr<BSW> {
		        return ::AUTOSAR::Classic::SoAd::New(ecuConfig);
	        },
	        [](const BSW& module) { return dynamic_cast<const SoAdImpl*>(&module) != nullptr; }};
}

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
