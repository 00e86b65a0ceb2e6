#include "Communication/LINFrameTriggering.h"

#include "Communication/FrameTriggeringBase.h"
#include "Core/Serializer.h"

#include <google/protobuf/any.pb.h>

namespace Communication {

namespace {

// The LIN frame triggering: ConfigureStack takes nothing from the stack, and UnconfigureStack
// (the template's) releases nothing.
class LINFrameTriggeringImpl final : public FrameTriggeringBase<LINFrameTriggering> {
public:
	explicit LINFrameTriggeringImpl(const Configuration& config) : FrameTriggeringBase(config) {}

	void ConfigureStack(const std::shared_ptr<Stack>&, const std::shared_ptr<ConnectorPort>&,
	                    const std::weak_ptr<Connector>&) override {}
};

// Saved forms written before the schema package was renamed carry the old type URL.
std::shared_ptr<Core::ResolverObject> DeserializeLegacy(const google::protobuf::Any* any) {
	LINFrameTriggering::Configuration config;
	if (!any || !config.ParseFromString(any->value()))
		Core::SerializerDetail::ThrowMismatch(any);
	return LINFrameTriggering::New(config);
}

const bool legacyRegistered = [] {
	Core::Serialization::RegisterDeserializer("type.googleapis.com/MorvadelRPC.Communication.LINFrameTriggering",
	                                          &DeserializeLegacy);
	return true;
}();

} // namespace

std::shared_ptr<LINFrameTriggering> LINFrameTriggering::New(const Configuration& config) {
	return std::make_shared<LINFrameTriggeringImpl>(config);
}

} // namespace Communication
