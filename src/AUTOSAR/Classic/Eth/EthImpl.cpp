#include "AUTOSAR/Classic/Eth/EthImpl.h"

#include "AUTOSAR/Classic/ModuleFactories.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic {

std::shared_ptr<Eth> Eth::New(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId) {
	return EthImpl::Create(config, globalInstanceId);
}

std::shared_ptr<EthImpl> EthImpl::Create(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId) {
	return std::make_shared<EthImpl>(std::dynamic_pointer_cast<ECUConfigurationImpl>(config), globalInstanceId);
}

EthImpl::EthImpl(const std::shared_ptr<ECUConfigurationImpl>& ecuConfiguration, uint8_t globalInstanceId)
    : globalInstanceId(globalInstanceId), ecuConfiguration(ecuConfiguration) {}

EthImpl::~EthImpl() = default;

const std::type_info& EthImpl::GetTypeInfo() const {
	return typeid(Eth);
}

const void* EthImpl::GetMostDerived() const {
	return this;
}

Core::Object::ReaderLock EthImpl::LockConfiguration() {
	if (!ecuConfiguration)
		throw std::runtime_error("Eth driver instance " + std::to_string(globalInstanceId) +
		                         " has no ECU configuration");
	return ecuConfiguration->LockConfigurationRead();
}

void EthImpl::PreCompile(const std::shared_ptr<LinkScope>&) {}

void EthImpl::Link(const std::shared_ptr<LinkScope>&) {}

void EthImpl::PostBuild() {}

const google::protobuf::Message* EthImpl::GetModuleConfig() {
	if (!ecuConfiguration)
		throw std::runtime_error("Eth driver instance " + std::to_string(globalInstanceId) +
		                         " has no ECU configuration");
	const auto& list = ecuConfiguration->Configuration().eth();
	if (globalInstanceId >= list.size())
		throw std::runtime_error("Eth driver instance " + std::to_string(globalInstanceId) +
		                         " has no entry in the ECU configuration's Eth list (" + std::to_string(list.size()) +
		                         " entries)");
	return &list.Get(globalInstanceId);
}

namespace BSWFactories {

BSWFactory Eth() {
	return {[](const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t index) -> std::shared_ptr<BSW> {
		        return EthImpl::Create(ecuConfig, index);
	        },
	        [](const BSW& module) { return dynamic_cast<const EthImpl*>(&module) != nullptr; }};
}

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
