#pragma once
// The I-PDU multiplexer's implementation.
//
// The registry of receive I-PDUs is built by PreCompile from copies of the configuration and
// published whole, under the ECU mutex; IpduM_Init translates the upper layer's PDU ids on a copy
// of it and publishes that. A reception reads the published registry (directly when it holds the
// ECU mutex, else through a shared snapshot) and holds no lock of the module while it delivers,
// so an upper layer may call back into the module, and a rebuild never changes a registry a
// reception is reading. Decoding reads the received bytes in place and hands the upper
// layer pointers into them.

#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/IpduM/IpduM.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/Types.h"

#include <memory>
#include <mutex>

namespace AUTOSAR::Classic {

class ComLinkScope;
class PduRLinkScope;

class IpduMImpl : public IpduM {
public:
	explicit IpduMImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig);
	~IpduMImpl() override;

	Core::Object::ReaderLock LockConfiguration() override;
	void PreCompile(const std::shared_ptr<LinkScope>& linkScope) override;
	void Link(const std::shared_ptr<LinkScope>& linkScope) override;
	void PostBuild() override;
	const google::protobuf::Message* GetModuleConfig() override;

	// The services the IpduMLinkScope slots call.
	void Init(const IpduM_ConfigType* config);
	void GetVersionInfo(Std_VersionInfoType* versionInfo);
	void RxIndication(uint16_t pduId, const PduInfoType* info);

	struct Registry;

private:
	std::shared_ptr<const Registry> Published();
	void Publish(std::shared_ptr<const Registry> registry);
	void Deliver(const Registry& registry, uint16_t upperPduId, const PduInfoType* info);
	void FillSlots();

	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
	ComLinkScope* com = nullptr;
	PduRLinkScope* pduR = nullptr;
	std::shared_ptr<LinkScope::PduHook> receiveHook;
	std::mutex mutex;
	std::shared_ptr<const Registry> registry;
};

} // namespace AUTOSAR::Classic
