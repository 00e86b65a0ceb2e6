// Checks the generated descriptors against the hand-typed sample in
// tests/python/data/schema_sample.txt (the Python suite reads the same file), and checks that
// every schema file of the project is in the generated pool.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gp = google::protobuf;
namespace fs = std::filesystem;

namespace {

fs::path SourceDir() {
	const char* dir = std::getenv("TARQO_SOURCE_DIR");
	return dir ? fs::path(dir) : fs::path();
}

struct Record {
	int line;
	std::vector<std::string> words; // words[0] is the kind
};

std::vector<Record> ReadSample() {
	std::ifstream in(SourceDir() / "tests/python/data/schema_sample.txt");
	std::vector<Record> records;
	std::string text;
	for (int line = 1; std::getline(in, text); ++line) {
		if (text.empty() || text[0] == '#')
			continue;
		std::istringstream words(text);
		Record r{line, {}};
		for (std::string w; words >> w;)
			r.words.push_back(w);
		records.push_back(std::move(r));
	}
	return records;
}

std::vector<Record> Sample(const std::string& kind) {
	static const std::vector<Record> all = ReadSample();
	std::vector<Record> out;
	for (const auto& r : all)
		if (r.words[0] == kind)
			out.push_back(r);
	return out;
}

std::string Full(const std::string& name) {
	return name.rfind("google.", 0) == 0 ? name : "morvadelle.tarqo.rpc." + name;
}

const gp::DescriptorPool& Pool() {
	return *gp::DescriptorPool::generated_pool();
}

std::vector<std::string> ProtoFiles() {
	std::vector<std::string> files;
	const fs::path root = SourceDir() / "proto";
	for (const auto& entry : fs::recursive_directory_iterator(root))
		if (entry.path().extension() == ".proto")
			files.push_back(entry.path().lexically_relative(root).generic_string());
	return files;
}

TEST(SchemaSample, SampleIsReadable) {
	ASSERT_FALSE(SourceDir().empty()) << "TARQO_SOURCE_DIR is not set";
	EXPECT_FALSE(Sample("file").empty());
	EXPECT_FALSE(Sample("field").empty());
}

TEST(SchemaSample, EverySchemaFileIsInTheGeneratedPool) {
	const auto files = ProtoFiles();
	EXPECT_GT(files.size(), 7u);
	for (const auto& f : files)
		EXPECT_NE(Pool().FindFileByName(f), nullptr) << f;
}

TEST(SchemaSample, ReferenceMessagesHoldOnlyTheirRef) {
	for (const auto& name : ProtoFiles()) {
		if (fs::path(name).filename() != "References.proto")
			continue;
		const auto* file = Pool().FindFileByName(name);
		ASSERT_NE(file, nullptr) << name;
		for (int i = 0; i < file->message_type_count(); ++i) {
			const auto* m = file->message_type(i);
			ASSERT_EQ(m->field_count(), 1) << m->full_name();
			const auto* f = m->field(0);
			EXPECT_EQ(f->name(), "Ref") << m->full_name();
			EXPECT_EQ(f->number(), 1) << m->full_name();
			EXPECT_EQ(f->type(), gp::FieldDescriptor::TYPE_STRING) << m->full_name();
			EXPECT_FALSE(f->is_repeated()) << m->full_name();
		}
	}
}

TEST(SchemaSample, FilesDeclareTheirMessagesInOrder) {
	for (const auto& r : Sample("file")) {
		SCOPED_TRACE("sample line " + std::to_string(r.line));
		const auto* file = Pool().FindFileByName(r.words[1]);
		ASSERT_NE(file, nullptr) << r.words[1];
		std::vector<std::string> expected(r.words.begin() + 2, r.words.end()), actual;
		for (int i = 0; i < file->message_type_count(); ++i)
			actual.push_back(file->message_type(i)->name());
		EXPECT_EQ(actual, expected);
	}
}

TEST(SchemaSample, FilesDeclareTheirEnumsInOrder) {
	for (const auto& r : Sample("enums")) {
		SCOPED_TRACE("sample line " + std::to_string(r.line));
		const auto* file = Pool().FindFileByName(r.words[1]);
		ASSERT_NE(file, nullptr) << r.words[1];
		std::vector<std::string> expected(r.words.begin() + 2, r.words.end()), actual;
		for (int i = 0; i < file->enum_type_count(); ++i)
			actual.push_back(file->enum_type(i)->name());
		EXPECT_EQ(actual, expected);
	}
}

TEST(SchemaSample, Fields) {
	for (const auto& r : Sample("field")) {
		SCOPED_TRACE("sample line " + std::to_string(r.line));
		ASSERT_GE(r.words.size(), 6u);
		const auto* m = Pool().FindMessageTypeByName(Full(r.words[1]));
		ASSERT_NE(m, nullptr) << r.words[1];
		const auto* f = m->FindFieldByName(r.words[2]);
		ASSERT_NE(f, nullptr) << r.words[2];
		EXPECT_EQ(f->number(), std::stoi(r.words[3]));
		std::string type = f->type_name();
		if (f->message_type())
			type = f->message_type()->full_name();
		else if (f->enum_type())
			type = f->enum_type()->full_name();
		const std::string& want = r.words[4];
		EXPECT_EQ(type, (f->message_type() || f->enum_type()) ? Full(want) : want);
		EXPECT_EQ(f->is_repeated() ? "repeated" : "singular", r.words[5]);
		EXPECT_EQ(f->containing_oneof() ? f->containing_oneof()->name() : "", r.words.size() > 6 ? r.words[6] : "");
	}
}

TEST(SchemaSample, EnumsHoldExactlyTheirValues) {
	for (const auto& r : Sample("enum")) {
		SCOPED_TRACE("sample line " + std::to_string(r.line));
		const auto* e = Pool().FindEnumTypeByName(Full(r.words[1]));
		ASSERT_NE(e, nullptr) << r.words[1];
		std::vector<std::string> expected(r.words.begin() + 2, r.words.end()), actual;
		for (int i = 0; i < e->value_count(); ++i)
			actual.push_back(e->value(i)->name() + "=" + std::to_string(e->value(i)->number()));
		EXPECT_EQ(actual, expected);
	}
}

TEST(SchemaSample, ReservedNumbers) {
	for (const auto& r : Sample("reserved")) {
		SCOPED_TRACE("sample line " + std::to_string(r.line));
		const auto* m = Pool().FindMessageTypeByName(Full(r.words[1]));
		ASSERT_NE(m, nullptr) << r.words[1];
		std::vector<std::string> expected(r.words.begin() + 2, r.words.end()), actual;
		for (int i = 0; i < m->reserved_range_count(); ++i) {
			const auto* range = m->reserved_range(i);
			EXPECT_EQ(range->end, range->start + 1) << "one number per range";
			actual.push_back(std::to_string(range->start));
		}
		EXPECT_EQ(actual, expected);
		for (const auto& n : expected)
			EXPECT_EQ(m->FindFieldByNumber(std::stoi(n)), nullptr) << n;
	}
}

TEST(SchemaSample, ServicesListTheirMethodsInOrder) {
	for (const auto& r : Sample("service")) {
		SCOPED_TRACE("sample line " + std::to_string(r.line));
		const auto* s = Pool().FindServiceByName(Full(r.words[1]));
		ASSERT_NE(s, nullptr) << r.words[1];
		std::vector<std::string> expected(r.words.begin() + 2, r.words.end()), actual;
		for (int i = 0; i < s->method_count(); ++i) {
			const auto* m = s->method(i);
			std::string name = m->name();
			if (m->client_streaming() && m->server_streaming())
				name += ":bidi";
			else if (m->client_streaming())
				name += ":client";
			else if (m->server_streaming())
				name += ":server";
			actual.push_back(name);
		}
		EXPECT_EQ(actual, expected);
	}
}

} // namespace
