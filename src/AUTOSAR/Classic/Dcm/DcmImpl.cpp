#include "AUTOSAR/Classic/Dcm/Dcm.h"

#include "AUTOSAR/Classic/DcmLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/Unimplemented.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

namespace AUTOSAR::Classic {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

class DcmImpl : public Dcm {
public:
	explicit DcmImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig) : ecuConfig(std::move(ecuConfig)) {}

	Core::Object::ReaderLock LockConfiguration() override { return ecuConfig->LockConfigurationRead(); }
	const google::protobuf::Message* GetModuleConfig() override {
		const auto& config = ecuConfig->Configuration();
		return config.has_dcm() ? &config.dcm() : &pb::DcmType::default_instance();
	}
	void Link(const std::shared_ptr<LinkScope>&) override {}
	void PostBuild() override {}

	// Reads no configuration: the module has nothing to compile.
	void PreCompile(const std::shared_ptr<LinkScope>& scope) override {
		linkScope = scope;
		auto& table = scope->Ensure<DcmLinkScope>();
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_SLOT(name, ...) BindUnimplemented(table.name, "Dcm unimplemented");
#define TARQO_LINK_TABLE_END
#include "AUTOSAR/Classic/DcmLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_SLOT
#undef TARQO_LINK_TABLE_END
	}

private:
	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
};

} // namespace

std::shared_ptr<Dcm> Dcm::New(const std::shared_ptr<ECUConfiguration>& ecuConfig) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("Dcm requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<DcmImpl>(std::move(impl));
}

} // namespace AUTOSAR::Classic
