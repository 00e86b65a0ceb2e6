#include "AUTOSAR/Classic/CanTp/CanTp.h"

#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/Unimplemented.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

namespace AUTOSAR::Classic {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

namespace {

class CanTpImpl : public CanTp {
public:
	explicit CanTpImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig) : ecuConfig(std::move(ecuConfig)) {}

	Core::Object::ReaderLock LockConfiguration() override { return ecuConfig->LockConfigurationRead(); }
	const google::protobuf::Message* GetModuleConfig() override { return &Config(); }
	void Link(const std::shared_ptr<LinkScope>&) override {}
	void PostBuild() override {}

	void PreCompile(const std::shared_ptr<LinkScope>& scope) override {
		linkScope = scope;
		auto& table = scope->Ensure<CanTpLinkScope>();
#define TARQO_LINK_TABLE(Module)
#define TARQO_LINK_SLOT(name, ...) BindUnimplemented(table.name, "CanTp unimplemented");
#define TARQO_LINK_TABLE_END
#include "AUTOSAR/Classic/CanTpLinkScope.def"
#undef TARQO_LINK_TABLE
#undef TARQO_LINK_SLOT
#undef TARQO_LINK_TABLE_END

		// The other modules find the transport's PDUs by these pairs.
		auto configLock = LockConfiguration();
		auto add = [&](const std::string& ref, uint64_t id) {
			if (!ref.empty())
				scope->RegisterPduId("CanTp", ref, static_cast<PduIdType>(id));
		};
		for (const auto& channel : Config().cantpconfig().cantpchannel()) {
			for (const auto& rx : channel.cantprxnsdu()) {
				add(rx.cantprxnpdu().cantprxnpduref(), rx.cantprxnpdu().cantprxnpduid());
				add(rx.cantptxfcnpdu().cantptxfcnpduref(), rx.cantptxfcnpdu().cantptxfcnpduconfirmationpduid());
				add(rx.cantprxnsduref(), rx.cantprxnsduid());
			}
			for (const auto& tx : channel.cantptxnsdu()) {
				add(tx.cantptxnpdu().cantptxnpduref(), tx.cantptxnpdu().cantptxnpduconfirmationpduid());
				add(tx.cantprxfcnpdu().cantprxfcnpduref(), tx.cantprxfcnpdu().cantprxfcnpduid());
				add(tx.cantptxnsduref(), tx.cantptxnsduid());
			}
		}
	}

private:
	const pb::CanTpType& Config() const {
		const auto& config = ecuConfig->Configuration();
		return config.has_cantp() ? config.cantp() : pb::CanTpType::default_instance();
	}

	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
};

} // namespace

std::shared_ptr<CanTp> CanTp::New(const std::shared_ptr<ECUConfiguration>& ecuConfig) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("CanTp requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<CanTpImpl>(std::move(impl));
}

} // namespace AUTOSAR::Classic
