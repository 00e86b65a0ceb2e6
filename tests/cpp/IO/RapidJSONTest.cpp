#include <gtest/gtest.h>

#include <utility>

#include "IO/MemoryMappedFileInputStream.h"
#include "IO/RapidJSON/RapidJSON.h"
#include "TestFiles.h"

namespace {

using IOTest::ErrorOf;

TEST(RapidJSON, ParseErrorsGiveOffsetAndDescription) {
	struct Case {
		std::string text;
		std::string error;
	};
	for (const Case& c : std::vector<Case>{{"", "Error parsing at 0: The document is empty."},
	                                       {"   ", "Error parsing at 3: The document is empty."},
	                                       {"{} []", "Error parsing at 3: The document root must not be followed by other values."},
	                                       {"\xEF\xBB\xBF{}", "Error parsing at 0: Invalid value."}})
		EXPECT_EQ(ErrorOf<std::runtime_error>([&] { IO::RapidJSON::Parse(c.text); }), c.error) << c.text;
	std::string name = "settings.json";
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { IO::RapidJSON::Parse("", nullptr, nullptr, &name); }),
	          "Error parsing settings.json at 0: The document is empty.");
	EXPECT_TRUE((*IO::RapidJSON::Parse("{\"a\": 1}"))["a"].IsInt());
}

// A provider holding one schema.
class OneSchema : public rapidjson::IRemoteSchemaDocumentProvider {
public:
	explicit OneSchema(const char* json) : document(IO::RapidJSON::Parse(json)), schema(*document) {}
	const rapidjson::SchemaDocument* GetRemoteDocument(const char* uri, rapidjson::SizeType) override {
		return std::string(uri) == "s" ? &schema : nullptr;
	}

private:
	std::unique_ptr<rapidjson::Document> document;
	rapidjson::SchemaDocument schema;
};

TEST(RapidJSON, ValidationReportsTheFirstFailureInFourLines) {
	OneSchema provider(R"({"properties": {"a": {"type": "integer"}}})");
	std::string id = "s";
	std::string name = "doc";
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { IO::RapidJSON::Parse(R"({"a": "x"})", &id, &provider, &name); }),
	          "Error validating doc\nSchema: #/properties/a\nKeyword: type\nDocument: #/a");
	EXPECT_EQ((*IO::RapidJSON::Parse(R"({"a": 5})", &id, &provider))["a"].GetInt(), 5);
	std::string unknown = "t";
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { IO::RapidJSON::Parse("{}", &unknown, &provider); }), "Could not load schema t");
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { IO::RapidJSON::Parse("{}", &id, nullptr); }), "Could not load schema s");
}

TEST(RapidJSON, MemberReaders) {
	auto document = IO::RapidJSON::Parse(R"({"b": true, "n": 300, "big": 5000000000, "f": 1.0, "i": 1, "huge": 1e39,
	                                         "s": "text", "list": ["a", 1], "neg": -1})");
	auto object = std::as_const(*document).GetObject();
	using namespace IO::RapidJSON;
	int8_t small = 0;
	GetMember(small, object, "n");
	EXPECT_EQ(small, 44);
	int64_t wide = 7;
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { GetMember(wide, object, "big"); }), "big is not an int");
	EXPECT_EQ(wide, 7);
	uint32_t unsignedValue = 0;
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { GetMember(unsignedValue, object, "neg"); }), "neg is not a uint");
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { GetMember(unsignedValue, object, "nope"); }), "Could not find nope");
	std::string text;
	GetMember(text, object, "s");
	EXPECT_EQ(text, "text");
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { GetMember(text, object, "b"); }), "b is not a string");

	std::optional<float> f;
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { GetOptionalMember(f, object, "i"); }), "i is not a float");
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { GetOptionalMember(f, object, "huge"); }), "huge is not a float");
	GetOptionalMember(f, object, "f");
	EXPECT_EQ(f, 1.0f);
	std::optional<int32_t> absent = 3;
	GetOptionalMember(absent, object, "nope");
	EXPECT_EQ(absent, 3);
	bool flag = false;
	GetOptionalMember(flag, object, "nope", true);
	EXPECT_TRUE(flag);
	std::vector<std::string> list = {"before"};
	EXPECT_EQ(ErrorOf<std::runtime_error>([&] { GetOptionalMember(list, object, "list"); }), "Member of list is not a string");
	EXPECT_EQ(list, (std::vector<std::string>{"before", "a"}));
}

TEST(RapidJSON, StreamAdapterPeeksWithoutConsuming) {
	IOTest::TempDir dir;
	IOTest::WriteFile(dir / "j", "[1]");
	IO::MemoryMappedFileInputStream stream(dir / "j");
	IO::RapidJSON::SeekableInputStreamAdapter adapter(&stream);
	EXPECT_EQ(adapter.Peek(), '[');
	EXPECT_EQ(adapter.Take(), '[');
	EXPECT_EQ(adapter.Tell(), 1u);
	rapidjson::Document document;
	document.ParseStream(adapter);
	EXPECT_TRUE(document.HasParseError()); // "1]" is not one value
	stream.Seek(0, SEEK_SET);
	document.ParseStream(adapter);
	ASSERT_FALSE(document.HasParseError());
	EXPECT_EQ(document[0].GetInt(), 1);
	EXPECT_EQ(adapter.Peek(), '\0');
}

} // namespace
