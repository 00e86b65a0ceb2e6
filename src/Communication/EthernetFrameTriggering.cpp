#include "Communication/EthernetFrameTriggering.h"

#include "Communication/FrameTriggeringBase.h"
#include "Core/Serializer.h"

#include <google/protobuf/any.pb.h>

namespace Communication {

namespace {

// The Ethernet frame triggering: ConfigureStack and UnconfigureStack leave the stack as it is
// (nothing is taken, so nothing is released).
class EthernetFrameTriggeringImpl final : public FrameTriggeringBase<EthernetFrameTriggering> {
public:
	explicit EthernetFrameTriggeringImpl(const Configuration& config) : FrameTriggeringBase(config) {}

	void ConfigureStack(const std::shared_ptr<Stack>&, const std::shared_ptr<ConnectorPort>&,
	                    const std::weak_ptr<Connector>&) override {}
};

// Saved forms written before the schema package was renamed carry the old type URL.
std::shared_ptr<Core::ResolverObject> DeserializeLegacy(const google::protobuf::Any* any) {
	EthernetFrameTriggering::Configuration config;
	if (!any || !config.ParseFromString(any->value()))
		Core::SerializerDetail::ThrowMismatch(any);
	return EthernetFrameTriggering::New(config);
}

const bool legacyRegistered = [] {
	Core::Serialization::RegisterDeserializer(
	    "type.googleapis.com/MorvadelRPC.Communication.EthernetFrameTriggering", &DeserializeLegacy);
	return true;
}();

} // namespace

std::shared_ptr<EthernetFrameTriggering> EthernetFrameTriggering::New(const Configuration& config) {
	return std::make_shared<EthernetFrameTriggeringImpl>(config);
}

} // namespace Communication
