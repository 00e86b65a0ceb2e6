#include "Core/Serializer.h"

#include <stdexcept>

namespace Core::SerializerDetail {

void ThrowMismatch(const google::protobuf::Any* any) {
	throw std::runtime_error("Deserializer mismatch: got " + (any ? any->type_url() : std::string()));
}

} // namespace Core::SerializerDetail
