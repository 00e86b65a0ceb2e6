#include "Communication/PDUPoint.h"

#include "Frames/Confirmation.h"
#include "Runtime/FieldNames.h"

namespace Communication {

void PDUPoint::GetAvailableAttributes(AttributeMap& out) const {
	CommunicationPoint::GetAvailableAttributes(out);
	out[Runtime::FieldNames::Payload] = AttributeRecord::MakeBuiltIn(true);
}

Runtime::Value PDUPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Runtime::FieldNames::Payload)
		return Runtime::Value(GetPayload());
	return CommunicationPoint::GetAttribute(type);
}

bool PDUPoint::SetAttribute(const Core::Tag& type, const Runtime::Value& value) {
	if (type == Runtime::FieldNames::Payload) {
		auto* bytes = value.GetBytes();
		if (!bytes)
			return false;
		payload = *bytes;
		return true;
	}
	return Runtime::Point::SetAttribute(type, value);
}

void DataLinkPDUPoint::GetAvailableAttributes(AttributeMap& out) const {
	PDUPoint::GetAvailableAttributes(out);
	out[Runtime::FieldNames::Confirmation] = AttributeRecord::MakeBuiltIn(true);
}

Runtime::Value DataLinkPDUPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Runtime::FieldNames::Confirmation)
		return Runtime::Value(Runtime::Value::ObjectRef(std::shared_ptr<Core::Object>(Confirmation())));
	return PDUPoint::GetAttribute(type);
}

} // namespace Communication
