#pragma once

#include <rapidjson/document.h>
#include <rapidjson/schema.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace IO {
class SeekableInputStream;
}

namespace IO::RapidJSON {

// Parses strict JSON (up to the first NUL byte). With a schema id the document is validated
// against the schema the provider returns for it. Failures are std::runtime_error with the
// texts of FormatParseError, FormatValidationError or "Could not load schema <id>".
std::unique_ptr<rapidjson::Document> Parse(const std::string& json, const std::string* schemaId = nullptr,
                                           rapidjson::IRemoteSchemaDocumentProvider* provider = nullptr, const std::string* name = nullptr);

// "Error parsing[ <name>] at <offset>: <description>"
std::string FormatParseError(rapidjson::ParseErrorCode code, uint64_t offset, const std::string* name);

// Four lines: "Error validating[ <name>]", "Schema: <pointer>", "Keyword: <keyword>",
// "Document: <pointer>".
std::string FormatValidationError(const rapidjson::SchemaValidator& validator, const std::string* name);

// Typed readers of object members. Integers must be held as 32-bit values (narrower targets take
// the low-order bits); numbers for floating-point targets must be written as floating point and
// lie within the single-precision range, and are rounded to single precision.
using Object = rapidjson::Value::ConstObject;

void GetMember(bool& out, const Object& object, const char* name);
void GetMember(int8_t& out, const Object& object, const char* name);
void GetMember(int16_t& out, const Object& object, const char* name);
void GetMember(int32_t& out, const Object& object, const char* name);
void GetMember(int64_t& out, const Object& object, const char* name);
void GetMember(uint8_t& out, const Object& object, const char* name);
void GetMember(uint16_t& out, const Object& object, const char* name);
void GetMember(uint32_t& out, const Object& object, const char* name);
void GetMember(uint64_t& out, const Object& object, const char* name);
void GetMember(std::string& out, const Object& object, const char* name);

void GetOptionalMember(std::optional<int8_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<int16_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<int32_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<int64_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<uint8_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<uint16_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<uint32_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<uint64_t>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<bool>& out, const Object& object, const char* name);
void GetOptionalMember(bool& out, const Object& object, const char* name, bool defaultValue);
void GetOptionalMember(std::optional<float>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<double>& out, const Object& object, const char* name);
void GetOptionalMember(std::optional<std::string>& out, const Object& object, const char* name);
void GetOptionalMember(std::vector<std::string>& out, const Object& object, const char* name);

// Lets RapidJSON read UTF-8 text from a seekable input stream, which the caller keeps alive.
class SeekableInputStreamAdapter {
public:
	typedef char Ch;

	explicit SeekableInputStreamAdapter(SeekableInputStream* stream) : stream(stream) {}

	Ch Peek() const;
	Ch Take();
	size_t Tell() const;
	Ch* PutBegin() { return nullptr; }
	void Put(Ch) {}
	void Flush() {}
	size_t PutEnd(Ch*) { return 0; }

private:
	SeekableInputStream* stream;
};

} // namespace IO::RapidJSON
