#pragma once
// The CAN driver module. PreCompile fills the instance's CanLinkScope (the slots hold the module
// weakly: a call after the module is gone fails with "Can is gone"), copies the module's
// configuration and rebuilds its controller and hardware-object records from the copy, refusing
// every feature the driver does not implement; Link pairs each hardware object with its
// controller. Records, state and slots are used under the ECU mutex only (the build and every
// call through the call table hold it); the module has no lock of its own.

#include "AUTOSAR/Classic/Can/Can.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/Can.pb.h"

#include <map>
#include <memory>
#include <vector>

namespace AUTOSAR::Classic {

class CanImpl : public Can {
public:
	enum State : uint32_t { CAN_UNINIT = 0, CAN_READY = 1 };
	static constexpr uint16_t ModuleId = 80;

	struct HardwareObject;
	struct Controller {
		uint8_t id = 0;
		const morvadelle::tarqo::rpc::AUTOSAR::CanControllerType* config = nullptr;
		HardwareObject* receive = nullptr;
		HardwareObject* transmit = nullptr;
		std::shared_ptr<Communication::CANController> attached;
	};
	struct HardwareObject {
		const morvadelle::tarqo::rpc::AUTOSAR::CanHardwareObjectType* config = nullptr;
		Controller* controller = nullptr;
	};

	CanImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig, uint8_t globalInstanceId);

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	// The element of the ECU configuration's `Can` list at the instance id; the caller holds the
	// configuration lock. std::out_of_range when the list is shorter.
	const google::protobuf::Message* GetModuleConfig() override;

	void Init(const Can_ConfigType* config);
	void VXO_Attach(uint8_t controllerId, const std::shared_ptr<Communication::CANController>& controller);
	void VXO_Detach(uint8_t controllerId);
	// Reports the error to the Det (module 80, instance 0) and throws std::logic_error.
	[[noreturn]] void ReportDevError(uint8_t serviceId, uint8_t errorId);

	State GetState() const { return state; }
	const std::vector<Controller>& Controllers() const { return controllers; }
	const std::vector<HardwareObject>& HardwareObjects() const { return hardwareObjects; }

private:
	void FillCallTable();
	Controller& FindController(uint8_t controllerId);

	State state = CAN_UNINIT;
	const uint8_t globalInstanceId;
	bool devErrorDetect = true;
	std::shared_ptr<LinkScope> linkScope;
	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	// The module's own copy of its configuration, taken by PreCompile; the records point into it.
	std::unique_ptr<morvadelle::tarqo::rpc::AUTOSAR::CanType> config;
	std::vector<Controller> controllers;
	std::vector<HardwareObject> hardwareObjects;
	// Controller records by CanControllerId (indexes into `controllers`).
	std::map<uint8_t, std::size_t> controllerTable;
};

} // namespace AUTOSAR::Classic
