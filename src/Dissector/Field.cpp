#include "Dissector/Field.h"

namespace Dissector {

const std::type_info& Field::GetTypeInfo() const {
	return typeid(Field);
}

const std::type_info& ProtocolInstance::GetTypeInfo() const {
	return typeid(ProtocolInstance);
}

} // namespace Dissector
