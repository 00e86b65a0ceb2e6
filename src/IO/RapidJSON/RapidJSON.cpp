#include "IO/RapidJSON/RapidJSON.h"

#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>

#include <limits>
#include <stdexcept>

#include "IO/Stream.h"

namespace IO::RapidJSON {

namespace {

std::string PointerText(const rapidjson::Pointer& pointer) {
	rapidjson::StringBuffer buffer;
	pointer.StringifyUriFragment(buffer);
	return std::string(buffer.GetString(), buffer.GetSize());
}

const rapidjson::Value* Find(const Object& object, const char* name) {
	rapidjson::Value key(rapidjson::StringRef(name));
	auto member = object.FindMember(key);
	return member == object.MemberEnd() ? nullptr : &member->value;
}

[[noreturn]] void Fail(const char* name, const char* suffix) {
	throw std::runtime_error(std::string(name) + suffix);
}

const rapidjson::Value& Required(const Object& object, const char* name) {
	const rapidjson::Value* value = Find(object, name);
	if (!value)
		throw std::runtime_error(std::string("Could not find ") + name);
	return *value;
}

template <typename T>
T SignedValue(const rapidjson::Value& value, const char* name) {
	if (!value.IsInt())
		Fail(name, " is not an int");
	return static_cast<T>(value.GetInt());
}

template <typename T>
T UnsignedValue(const rapidjson::Value& value, const char* name) {
	if (!value.IsUint())
		Fail(name, " is not a uint");
	return static_cast<T>(value.GetUint());
}

bool BoolValue(const rapidjson::Value& value, const char* name) {
	if (!value.IsBool())
		Fail(name, " is not a bool");
	return value.GetBool();
}

float FloatValue(const rapidjson::Value& value, const char* name) {
	constexpr double limit = std::numeric_limits<float>::max();
	if (!value.IsDouble() || value.GetDouble() < -limit || value.GetDouble() > limit)
		Fail(name, " is not a float");
	return static_cast<float>(value.GetDouble());
}

std::string StringValue(const rapidjson::Value& value, const char* name) {
	if (!value.IsString())
		Fail(name, " is not a string");
	return std::string(value.GetString(), value.GetStringLength());
}

template <typename T, typename Convert>
void Optional(std::optional<T>& out, const Object& object, const char* name, Convert convert) {
	if (const rapidjson::Value* value = Find(object, name))
		out = convert(*value, name);
}

} // namespace

std::string FormatParseError(rapidjson::ParseErrorCode code, uint64_t offset, const std::string* name) {
	std::string text = "Error parsing";
	if (name)
		text += " " + *name;
	return text + " at " + std::to_string(offset) + ": " + rapidjson::GetParseError_En(code);
}

std::string FormatValidationError(const rapidjson::SchemaValidator& validator, const std::string* name) {
	std::string text = "Error validating";
	if (name)
		text += " " + *name;
	text += "\nSchema: " + PointerText(validator.GetInvalidSchemaPointer());
	text += "\nKeyword: " + std::string(validator.GetInvalidSchemaKeyword());
	text += "\nDocument: " + PointerText(validator.GetInvalidDocumentPointer());
	return text;
}

std::unique_ptr<rapidjson::Document> Parse(const std::string& json, const std::string* schemaId, rapidjson::IRemoteSchemaDocumentProvider* provider,
                                           const std::string* name) {
	auto document = std::make_unique<rapidjson::Document>();
	document->Parse(json.c_str());
	if (document->HasParseError())
		throw std::runtime_error(FormatParseError(document->GetParseError(), document->GetErrorOffset(), name));
	if (!schemaId)
		return document;
	const rapidjson::SchemaDocument* schema = nullptr;
	if (provider)
		schema = provider->GetRemoteDocument(schemaId->c_str(), static_cast<rapidjson::SizeType>(schemaId->size()));
	if (!schema)
		throw std::runtime_error("Could not load schema " + *schemaId);
	rapidjson::SchemaValidator validator(*schema);
	if (!document->Accept(validator))
		throw std::runtime_error(FormatValidationError(validator, name));
	return document;
}

void GetMember(bool& out, const Object& object, const char* name) {
	out = BoolValue(Required(object, name), name);
}
void GetMember(int8_t& out, const Object& object, const char* name) {
	out = SignedValue<int8_t>(Required(object, name), name);
}
void GetMember(int16_t& out, const Object& object, const char* name) {
	out = SignedValue<int16_t>(Required(object, name), name);
}
void GetMember(int32_t& out, const Object& object, const char* name) {
	out = SignedValue<int32_t>(Required(object, name), name);
}
void GetMember(int64_t& out, const Object& object, const char* name) {
	out = SignedValue<int64_t>(Required(object, name), name);
}
void GetMember(uint8_t& out, const Object& object, const char* name) {
	out = UnsignedValue<uint8_t>(Required(object, name), name);
}
void GetMember(uint16_t& out, const Object& object, const char* name) {
	out = UnsignedValue<uint16_t>(Required(object, name), name);
}
void GetMember(uint32_t& out, const Object& object, const char* name) {
	out = UnsignedValue<uint32_t>(Required(object, name), name);
}
void GetMember(uint64_t& out, const Object& object, const char* name) {
	out = UnsignedValue<uint64_t>(Required(object, name), name);
}
void GetMember(std::string& out, const Object& object, const char* name) {
	out = StringValue(Required(object, name), name);
}

void GetOptionalMember(std::optional<int8_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, SignedValue<int8_t>);
}
void GetOptionalMember(std::optional<int16_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, SignedValue<int16_t>);
}
void GetOptionalMember(std::optional<int32_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, SignedValue<int32_t>);
}
void GetOptionalMember(std::optional<int64_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, SignedValue<int64_t>);
}
void GetOptionalMember(std::optional<uint8_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, UnsignedValue<uint8_t>);
}
void GetOptionalMember(std::optional<uint16_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, UnsignedValue<uint16_t>);
}
void GetOptionalMember(std::optional<uint32_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, UnsignedValue<uint32_t>);
}
void GetOptionalMember(std::optional<uint64_t>& out, const Object& object, const char* name) {
	Optional(out, object, name, UnsignedValue<uint64_t>);
}
void GetOptionalMember(std::optional<bool>& out, const Object& object, const char* name) {
	Optional(out, object, name, BoolValue);
}
void GetOptionalMember(bool& out, const Object& object, const char* name, bool defaultValue) {
	const rapidjson::Value* value = Find(object, name);
	out = value ? BoolValue(*value, name) : defaultValue;
}
void GetOptionalMember(std::optional<float>& out, const Object& object, const char* name) {
	Optional(out, object, name, FloatValue);
}
void GetOptionalMember(std::optional<double>& out, const Object& object, const char* name) {
	Optional(out, object, name, [](const rapidjson::Value& value, const char* n) { return static_cast<double>(FloatValue(value, n)); });
}
void GetOptionalMember(std::optional<std::string>& out, const Object& object, const char* name) {
	Optional(out, object, name, StringValue);
}
void GetOptionalMember(std::vector<std::string>& out, const Object& object, const char* name) {
	const rapidjson::Value* value = Find(object, name);
	if (!value)
		return;
	if (!value->IsArray())
		Fail(name, " is not an array");
	for (const rapidjson::Value& element : value->GetArray()) {
		if (!element.IsString())
			throw std::runtime_error(std::string("Member of ") + name + " is not a string");
		out.emplace_back(element.GetString(), element.GetStringLength());
	}
}

SeekableInputStreamAdapter::Ch SeekableInputStreamAdapter::Peek() const {
	if (stream->AvailableBytes() == 0)
		return '\0';
	uint8_t byte = 0;
	stream->Read(&byte, 1);
	stream->Seek(-1, SEEK_CUR);
	return static_cast<Ch>(byte);
}

SeekableInputStreamAdapter::Ch SeekableInputStreamAdapter::Take() {
	uint8_t byte = 0;
	if (stream->AvailableBytes() == 0 || stream->Read(&byte, 1) != 1)
		return '\0';
	return static_cast<Ch>(byte);
}

size_t SeekableInputStreamAdapter::Tell() const {
	return static_cast<size_t>(stream->Position());
}

} // namespace IO::RapidJSON
