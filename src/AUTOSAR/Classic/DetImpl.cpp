#include "AUTOSAR/Classic/DetImpl.h"

#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/ServiceNames.h"
#include "Core/Logger.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic {

namespace {

constexpr const char* LogTag = "AUTOSAR Det";
constexpr uint16_t DetModuleId = 15;

using Message = morvadelle::tarqo::rpc::AUTOSAR::DetType;

const Message& DetConfig(const ECUConfiguration& ecuConfig) {
	const auto& config = ecuConfig.Configuration();
	return config.has_det() ? config.det() : Message::default_instance();
}

// Calls a member of the tracer while it lives; "Det is gone" after.
template <typename F>
auto WithDet(const std::weak_ptr<DetImpl>& weak, F&& f) {
	auto det = weak.lock();
	if (!det)
		ThrowGone("Det");
	return f(*det);
}

} // namespace

std::shared_ptr<Det> Det::New(const std::shared_ptr<ECUConfiguration>& ecuConfig) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("Det requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<DetImpl>(std::move(impl));
}

DetImpl::DetImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig) : ecuConfig(std::move(ecuConfig)) {}

Core::Object::ReaderLock DetImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

void DetImpl::PreCompile(const std::shared_ptr<LinkScope>&) {}

void DetImpl::PostBuild() {}

const google::protobuf::Message* DetImpl::GetModuleConfig() {
	return &DetConfig(*ecuConfig);
}

void DetImpl::Link(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	LinkScope::Guard guard(*scope);
	auto& table = scope->Ensure<DetLinkScope>();
	std::weak_ptr<DetImpl> self = std::static_pointer_cast<DetImpl>(shared_from_this());
	table.Init = [self](const Det_ConfigType* config) { WithDet(self, [&](DetImpl& det) { det.Init(config); }); };
	table.ReportError = [self](uint16_t m, uint8_t i, uint8_t a, uint8_t e) {
		return WithDet(self, [&](DetImpl& det) { return det.ReportError(m, i, a, e); });
	};
	table.Start = [self]() { WithDet(self, [&](DetImpl& det) { det.Start(); }); };
	table.ReportRuntimeError = [self](uint16_t m, uint8_t i, uint8_t a, uint8_t e) {
		return WithDet(self, [&](DetImpl& det) { return det.ReportRuntimeError(m, i, a, e); });
	};
	table.ReportTransientFault = [self](uint16_t m, uint8_t i, uint8_t a, uint8_t e) {
		return WithDet(self, [&](DetImpl& det) { return det.ReportTransientFault(m, i, a, e); });
	};
	table.GetVersionInfo = [self](Std_VersionInfoType* info) {
		WithDet(self, [&](DetImpl& det) { det.GetVersionInfo(info); });
	};

	errorHooks.clear();
	runtimeErrorCallouts.clear();
	transientFaultCallouts.clear();

	auto lock = LockConfiguration();
	const auto& config = DetConfig(*ecuConfig);
	const bool notification = config.has_detnotification();
	struct Pair {
		const char* parameter;
		const char* lookupName;
		const google::protobuf::RepeatedPtrField<std::string>* names;
		Core::Lookup<Hook>* lookup;
		std::vector<Hook>* hooks;
	};
	const google::protobuf::RepeatedPtrField<std::string> none;
	const auto& n = config.detnotification();
	Pair pairs[] = {
	    {"DetErrorHook", "DetErrorHooks", notification ? &n.deterrorhook() : &none, &table.DetErrorHooks, &errorHooks},
	    {"DetReportRuntimeErrorCallout", "DetReportRuntimeErrorCallouts",
	     notification ? &n.detreportruntimeerrorcallout() : &none, &table.DetReportRuntimeErrorCallouts,
	     &runtimeErrorCallouts},
	    {"DetReportTransientFaultCallout", "DetReportTransientFaultCallouts",
	     notification ? &n.detreporttransientfaultcallout() : &none, &table.DetReportTransientFaultCallouts,
	     &transientFaultCallouts},
	};
	for (auto& pair : pairs) {
		for (const auto& name : *pair.names) {
			auto found = pair.lookup->Find(name);
			if (!found || !*found)
				throw std::runtime_error(std::string("Det has an entry in its ") + pair.parameter +
				                         " configuration parameter named " + name +
				                         " which has no corresponding function in LinkScope's " + pair.lookupName +
				                         " Lookup.");
			pair.hooks->push_back(*found);
		}
	}
	for (auto& pair : pairs) {
		for (const auto& name : pair.lookup->Names()) {
			bool listed = false;
			for (const auto& configured : *pair.names)
				listed = listed || configured == name;
			if (!listed)
				Core::Log(LogTag).w() << "LinkScope's " << pair.lookupName << " contains a function named " << name
				                      << " which has no corresponding entry in the " << pair.parameter
				                      << " configuration parameter.";
		}
	}
}

void DetImpl::Init(const Det_ConfigType*) {
	initialized = true;
}

void DetImpl::Start() {}

std::string DetImpl::Report(Kind kind, uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId) {
	const auto& hooks = kind == Kind::Error     ? errorHooks
	                    : kind == Kind::Runtime ? runtimeErrorCallouts
	                                            : transientFaultCallouts;
	for (const auto& hook : hooks)
		hook(moduleId, instanceId, apiId, errorId);
	char hex[8];
	std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(errorId));
	std::string text = kind == Kind::Error     ? "Development error with ID "
	                   : kind == Kind::Runtime ? "Runtime error with ID "
	                                           : "Transient fault with ID ";
	text += std::to_string(errorId) + " (0x" + hex + ") reported in module " + std::string(GetModuleName(moduleId)) +
	        ", service " + std::string(GetServiceName(moduleId, apiId)) +
	        " (instance ID: " + std::to_string(instanceId) + ").";
	Core::Log(LogTag).e() << text;
	return text;
}

Std_ReturnType DetImpl::ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId) {
	if (!initialized)
		throw std::runtime_error("Det_ReportError was called before Det_Init");
	throw std::logic_error(Report(Kind::Error, moduleId, instanceId, apiId, errorId));
}

Std_ReturnType DetImpl::ReportRuntimeError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId) {
	if (!initialized)
		return E_NOT_OK;
	Report(Kind::Runtime, moduleId, instanceId, apiId, errorId);
	return E_OK;
}

Std_ReturnType DetImpl::ReportTransientFault(uint16_t moduleId, uint8_t instanceId, uint8_t apiId,
                                             uint8_t errorId) {
	if (!initialized)
		return E_NOT_OK;
	Report(Kind::Transient, moduleId, instanceId, apiId, errorId);
	return E_OK;
}

void DetImpl::GetVersionInfo(Std_VersionInfoType* versionInfo) {
	bool versionInfoApi;
	{
		auto lock = LockConfiguration();
		versionInfoApi = DetConfig(*ecuConfig).detgeneral().detversioninfoapi();
	}
	if (!versionInfoApi)
		throw std::runtime_error("Det_GetVersionInfo() was called but DetVersionInfoApi is false.");
	if (!versionInfo)
		ReportError(DetModuleId, 0, 3, 1);
	versionInfo->moduleID = DetModuleId;
	versionInfo->sw_major_version = 1;
	versionInfo->sw_minor_version = 0;
	versionInfo->sw_patch_version = 0;
	versionInfo->vendorID = 0;
}

} // namespace AUTOSAR::Classic
