#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

// A port interface whose elements are data; it only carries its configuration.
class SenderReceiverInterface
    : public ModelObject<SenderReceiverInterface, Core::ResolverObject, Config::SenderReceiverInterface> {
public:
	SenderReceiverInterface() = default;

	static std::shared_ptr<SenderReceiverInterface> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<SenderReceiverInterface, Config::SenderReceiverInterface>
    senderReceiverInterfaceSerializer{Core::SerializerKeys::Of("Runtime::SenderReceiverInterface")};

} // namespace Runtime
