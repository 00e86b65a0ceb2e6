#pragma once
// The Ethernet driver module: one object per driver instance, with no state of its own but its
// instance id and the ECU configuration. It fills no slot: PreCompile, Link and PostBuild leave
// the instance's EthLinkScope as they find it. Members are written by the constructor only, so
// any thread may read them; GetModuleConfig's caller holds the configuration lock.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/Eth/Eth.h"

#include <memory>

namespace AUTOSAR::Classic {

class EthImpl : public Eth {
public:
	static constexpr uint16_t ModuleId = 88;

	static std::shared_ptr<EthImpl> Create(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId);

	EthImpl(const std::shared_ptr<ECUConfigurationImpl>& ecuConfiguration, uint8_t globalInstanceId);
	~EthImpl() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// std::runtime_error when the module has no ECU configuration.
	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	// The element of the ECU configuration's `Eth` list at the instance id; std::runtime_error
	// when the list is shorter or the module has no configuration.
	const google::protobuf::Message* GetModuleConfig() override;

	uint8_t GlobalInstanceId() const override { return globalInstanceId; }

private:
	const uint8_t globalInstanceId;
	const std::shared_ptr<ECUConfigurationImpl> ecuConfiguration;
};

} // namespace AUTOSAR::Classic
