#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/BaseType.pb.h"

#include <cstdint>
#include <memory>

namespace Runtime {

// How a raw value is stored: encoding, length in bits and byte order. The base type only
// carries them; the code that packs and unpacks values interprets them.
class BaseType : public ModelObject<BaseType, Core::ResolverObject, Config::BaseType> {
public:
	static std::shared_ptr<BaseType> New(const Configuration& config);

	// Bytes needed for the bit length, rounded up.
	virtual uint64_t Size() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<BaseType, Config::BaseType> baseTypeSerializer{Core::SerializerKeys::Of("Runtime::BaseType")};

} // namespace Runtime
