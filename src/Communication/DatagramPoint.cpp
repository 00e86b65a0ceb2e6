#include "Communication/DatagramPoint.h"

#include "Runtime/FieldNames.h"

namespace Communication {

void DatagramPoint::GetAvailableAttributes(AttributeMap& out) const {
	CommunicationPoint::GetAvailableAttributes(out);
	out[Runtime::FieldNames::Header] = AttributeRecord::MakeBuiltIn(true);
	out[Runtime::FieldNames::Payload] = AttributeRecord::MakeBuiltIn(true);
}

Runtime::Value DatagramPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Runtime::FieldNames::Header)
		return Runtime::Value(GetHeader());
	if (type == Runtime::FieldNames::Payload)
		return Runtime::Value(GetPayload());
	return CommunicationPoint::GetAttribute(type);
}

bool DatagramPoint::SetAttribute(const Core::Tag& type, const Runtime::Value& value) {
	if (type == Runtime::FieldNames::Header) {
		const auto* bytes = value.GetBytes();
		if (!bytes)
			return false;
		header = *bytes;
		return true;
	}
	return PDUPoint::SetAttribute(type, value);
}

} // namespace Communication
