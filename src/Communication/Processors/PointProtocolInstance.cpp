#include "Communication/Processors/PointProtocolInstance.h"

#include "Dissector/Dissecting.h"
#include "Dissector/Message.h"
#include "Dissector/Tag.h"

namespace Communication::Processors {

PointProtocolInstance::LengthField::LengthField() : FieldImpl("Length", "Length", "frame.length") {}

const std::shared_ptr<PointProtocolInstance::LengthField>& PointProtocolInstance::LengthField::Instance() {
	static const std::shared_ptr<LengthField> field = std::make_shared<LengthField>();
	return field;
}

std::shared_ptr<PointProtocolInstance> PointProtocolInstance::New(std::shared_ptr<Dissector::Dissecting> run,
                                                                  std::shared_ptr<Dissector::Field> pointField,
                                                                  uint64_t length) {
	return std::make_shared<PointProtocolInstance>(std::move(run), std::move(pointField), length);
}

std::optional<Core::Numeric> PointProtocolInstance::Value() const {
	return Core::Numeric(int32_t{0});
}

std::string PointProtocolInstance::AsString(const FormatTypes&) const {
	return "Point";
}

std::shared_ptr<Dissector::Message> PointProtocolInstance::SourceMessage() const {
	return Dissector::Message::New(run);
}

std::shared_ptr<const Dissector::FieldInstance> PointProtocolInstance::GetChild(const Dissector::Tag& tag) const {
	if (!Dissector::Tag::Equal(*LengthField::Instance()->TagRef(), tag))
		return nullptr;
	return std::make_shared<LengthField::FieldInstance>(run);
}

std::vector<std::shared_ptr<const Dissector::FieldInstance>> PointProtocolInstance::Children() const {
	return {std::make_shared<LengthField::FieldInstance>(run)};
}

std::optional<Core::Numeric> PointProtocolInstance::GetChildValue(const Dissector::Tag& tag) const {
	if (!Dissector::Tag::Equal(*LengthField::Instance()->TagRef(), tag))
		return std::nullopt;
	return Core::Numeric(length);
}

std::optional<Core::Numeric> PointProtocolInstance::LengthField::FieldInstance::Value() const {
	return Core::Numeric(static_cast<uint64_t>(run->CurrentData().size()));
}

const Dissector::FieldInstance::FormatTypes& PointProtocolInstance::LengthField::FieldInstance::DefaultFormat() const {
	static const FormatTypes format = DECIMAL;
	return format;
}

std::shared_ptr<Dissector::Message> PointProtocolInstance::LengthField::FieldInstance::SourceMessage() const {
	return Dissector::Message::New(run);
}

} // namespace Communication::Processors
