#include "AUTOSAR/Classic/Can/CanImpl.h"

#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <regex>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace AUTOSAR::Classic {

namespace {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

constexpr const char* ModuleName = "Can";
constexpr uint8_t ServiceInit = 0;
constexpr uint8_t ErrorTransition = 6;

// The answer of a service the driver does not provide: E_NOT_OK, or nothing.
template <typename Sig>
struct Unsupported;
template <typename R, typename... A>
struct Unsupported<R(A...)> {
	static R Call(A...) {
		if constexpr (!std::is_void_v<R>)
			return R(E_NOT_OK);
	}
};

template <typename F>
auto WithCan(const std::weak_ptr<CanImpl>& weak, F&& f) {
	auto can = weak.lock();
	if (!can)
		ThrowGone("Can");
	return f(*can);
}

} // namespace

std::shared_ptr<Can> Can::New(const std::shared_ptr<ECUConfiguration>& config, uint8_t globalInstanceId) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(config);
	if (!impl)
		throw std::invalid_argument("Can requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<CanImpl>(std::move(impl), globalInstanceId);
}

CanImpl::CanImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig, uint8_t globalInstanceId)
    : globalInstanceId(globalInstanceId), ecuConfig(std::move(ecuConfig)) {}

const std::type_info& CanImpl::GetTypeInfo() const {
	return typeid(Can);
}

const void* CanImpl::GetMostDerived() const {
	return this;
}

Core::Object::ReaderLock CanImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

const google::protobuf::Message* CanImpl::GetModuleConfig() {
	const auto& list = ecuConfig->Configuration().can();
	if (globalInstanceId >= list.size())
		throw std::out_of_range("Can driver instance " + std::to_string(globalInstanceId) +
		                        " has no entry in the ECU configuration's Can list");
	return &list.Get(globalInstanceId);
}

void CanImpl::FillCallTable() {
	auto& table = linkScope->CanInstance(globalInstanceId);
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_SLOT(name, ...) table.name = &Unsupported<__VA_ARGS__>::Call;
#define TARQO_LINK_TABLE_END
#include "AUTOSAR/Classic/CanLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_SLOT
#undef TARQO_LINK_TABLE_END
	std::weak_ptr<CanImpl> self = std::static_pointer_cast<CanImpl>(shared_from_this());
	table.VXO_Attach = [self](uint8_t id, const std::shared_ptr<Communication::CANController>& controller) {
		WithCan(self, [&](CanImpl& can) { can.VXO_Attach(id, controller); });
	};
	table.VXO_Detach = [self](uint8_t id) { WithCan(self, [&](CanImpl& can) { can.VXO_Detach(id); }); };
	table.Init = [self](const Can_ConfigType* config) { WithCan(self, [&](CanImpl& can) { can.Init(config); }); };
}

void CanImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	FillCallTable();

	auto lock = LockConfiguration();
	auto copy = std::make_unique<pb::CanType>(static_cast<const pb::CanType&>(*GetModuleConfig()));

	// Attachments survive a rebuild for the controller ids that still exist.
	std::map<uint8_t, std::shared_ptr<Communication::CANController>> attached;
	for (auto& controller : controllers)
		if (controller.attached)
			attached[controller.id] = std::move(controller.attached);
	controllers.clear();
	hardwareObjects.clear();
	controllerTable.clear();
	config = std::move(copy);

	const auto& set = config->canconfigset();
	controllers.reserve(set.cancontroller_size());
	for (const auto& entry : set.cancontroller()) {
		if (entry.canrxprocessing() != pb::CanControllerType::CanRxProcessing_INTERRUPT)
			CompileError::Raise(ModuleName, "Can implementation only supports INTERRUPT mode for CanRxProcessing");
		if (entry.cantxprocessing() != pb::CanControllerType::CanTxProcessing_INTERRUPT)
			CompileError::Raise(ModuleName, "Can implementation only supports INTERRUPT mode for CanTxProcessing");
		if (entry.canbusoffprocessing() != pb::CanControllerType::CanBusoffProcessing_INTERRUPT)
			CompileError::Raise(ModuleName, "Can implementation only supports INTERRUPT mode for CanBusOffProcessing");
		if (entry.canwakeupprocessing() != pb::CanControllerType::CanWakeupProcessing_INTERRUPT)
			CompileError::Raise(ModuleName, "Can implementation only supports INTERRUPT mode for CanWakeUpProcessing");
		if (entry.cancontrollerid() > 255)
			CompileError::Raise(ModuleName, "CanControllerId " + std::to_string(entry.cancontrollerid()) +
			                                    " is out of range (0 to 255)");
		const auto id = static_cast<uint8_t>(entry.cancontrollerid());
		if (!controllerTable.emplace(id, controllers.size()).second)
			CompileError::Raise(ModuleName, "More than one CanController has CanControllerId " + std::to_string(id));
		Controller record;
		record.id = id;
		record.config = &entry;
		if (auto it = attached.find(id); it != attached.end())
			record.attached = std::move(it->second);
		controllers.push_back(std::move(record));
	}
	hardwareObjects.reserve(set.canhardwareobject_size());
	for (const auto& entry : set.canhardwareobject()) {
		if (entry.canhandletype() != pb::CanHardwareObjectType::CanHandleType_BASIC)
			CompileError::Raise(ModuleName, "Can implementation only supports BASIC mode for CanHandleType");
		if (entry.canidtype() != pb::CanHardwareObjectType::CanIdType_MIXED)
			CompileError::Raise(ModuleName, "Can implementation only supports MIXED mode for CanIdType");
		hardwareObjects.push_back({&entry, nullptr});
	}
	if (set.has_canicom())
		CompileError::Raise(ModuleName, "Can implementation does not pretended networking");
	const auto& general = config->cangeneral();
	if (general.canecucpartitionref_size() > 0)
		CompileError::Raise(ModuleName, "Can implementation does not support EcuC partitions");
	if (general.canmultiplexedtransmission())
		CompileError::Raise(ModuleName, "Can implementation does not support multiplexed transmission");
	if (general.canpublicicomsupport())
		CompileError::Raise(ModuleName, "Can implementation does not support Icom");
	if (!general.cansupportttcanref().empty())
		CompileError::Raise(ModuleName, "Can implementation does not support TTCAN");
}

void CanImpl::Link(const std::shared_ptr<LinkScope>&) {
	static const std::string pattern = R"(#\/Can\/(\d+)\/CanConfigSet\/CanController\/(\d+))";
	static const std::regex regex(pattern, std::regex::ECMAScript);
	for (auto& object : hardwareObjects) {
		std::size_t driver, index;
		{
			auto lock = LockConfiguration();
			auto match = ECUConfiguration::ResolveReference(object.config->cancontrollerref(), pattern, regex);
			driver = ECUConfiguration::Index(match, 1, ecuConfig->Configuration().can_size());
			index = ECUConfiguration::Index(match, 2, driver == globalInstanceId ? controllers.size() : SIZE_MAX);
		}
		if (driver != globalInstanceId)
			throw std::runtime_error("Could not find abstractred equivalent of configuration object in container");
		object.controller = &controllers[index];
	}
	for (auto& controller : controllers)
		for (auto& object : hardwareObjects) {
			if (object.controller != &controller)
				continue;
			if (object.config->canobjecttype() == pb::CanHardwareObjectType::CanObjectType_RECEIVE)
				controller.receive = &object;
			else if (object.config->canobjecttype() == pb::CanHardwareObjectType::CanObjectType_TRANSMIT)
				controller.transmit = &object;
		}
}

void CanImpl::PostBuild() {}

void CanImpl::Init(const Can_ConfigType*) {
	auto lock = LockConfiguration();
	const auto& module = static_cast<const pb::CanType&>(*GetModuleConfig());
	devErrorDetect = module.has_cangeneral() && module.cangeneral().candeverrordetect();
	if (state != CAN_UNINIT && devErrorDetect)
		ReportDevError(ServiceInit, ErrorTransition);
	state = CAN_READY;
}

CanImpl::Controller& CanImpl::FindController(uint8_t controllerId) {
	if (state == CAN_READY)
		throw std::runtime_error("Cannot attach to controller when in state CAN_READY");
	auto it = controllerTable.find(controllerId);
	if (it == controllerTable.end())
		throw std::runtime_error("Invalid controller ID");
	return controllers[it->second];
}

void CanImpl::VXO_Attach(uint8_t controllerId, const std::shared_ptr<Communication::CANController>& controller) {
	FindController(controllerId).attached = controller;
}

void CanImpl::VXO_Detach(uint8_t controllerId) {
	FindController(controllerId).attached.reset();
}

void CanImpl::ReportDevError(uint8_t serviceId, uint8_t errorId) {
	if (linkScope)
		linkScope->Ensure<DetLinkScope>().ReportError(ModuleId, 0, serviceId, errorId);
	throw std::logic_error("Dev error with error code " + std::to_string(errorId) + " occurred in service with ID " +
	                       std::to_string(serviceId));
}

namespace BSWFactories {

BSWFactory Can() {
	return {[](const std::shared_ptr<ECUConfiguration>& ecuConfig, uint8_t index) -> std::shared_ptr<BSW> {
		        return Can::New(ecuConfig, index);
	        },
	        [](const BSW& module) { return dynamic_cast<const CanImpl*>(&module) != nullptr; }};
}

} // namespace BSWFactories

} // namespace AUTOSAR::Classic
