#pragma once

#include "AUTOSAR/Classic/Det.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "Core/Function.h"

#include <atomic>
#include <memory>
#include <vector>

namespace AUTOSAR::Classic {

class DetImpl : public Det {
public:
	explicit DetImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig);

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	// Binds the six DetLinkScope slots to this tracer (weakly) and rebuilds the hook lists from
	// the configuration and the link scope's lookups.
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	const google::protobuf::Message* GetModuleConfig() override;

	void Init(const Det_ConfigType* config) override;
	Std_ReturnType ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId) override;
	void Start() override;
	Std_ReturnType ReportRuntimeError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId) override;
	Std_ReturnType ReportTransientFault(uint16_t moduleId, uint8_t instanceId, uint8_t apiId,
	                                    uint8_t errorId) override;
	void GetVersionInfo(Std_VersionInfoType* versionInfo) override;

private:
	using Hook = Core::Function<uint8_t(uint16_t, uint8_t, uint8_t, uint8_t)>;

	enum class Kind { Error, Runtime, Transient };
	// Runs the hooks, logs the line and returns it.
	std::string Report(Kind kind, uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId);

	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
	std::atomic<bool> initialized{false};
	std::vector<Hook> errorHooks;
	std::vector<Hook> runtimeErrorCallouts;
	std::vector<Hook> transientFaultCallouts;
};

} // namespace AUTOSAR::Classic
