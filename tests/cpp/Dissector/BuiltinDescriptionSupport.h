#pragma once
// The staged built-in descriptions for the tests: loading them into one engine, reading classic
// pcap files, asking tshark for its fields, and reading dissected fields as text.

#include "DescriptionTestSupport.h"

#include "Core/Bignum.h"
#include "Dissector/EngineImpl.h"
#include "Dissector/Engine.h"

#include <arpa/inet.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace dissectortest {

inline std::filesystem::path StagedFs() {
	return TARQO_STAGED_FS;
}

// Every description below the staged /WDB, in a fixed order.
inline std::vector<std::filesystem::path> StagedDescriptions() {
	std::vector<std::filesystem::path> files;
	for (const auto& entry : std::filesystem::recursive_directory_iterator(StagedFs() / "WDB"))
		if (entry.is_regular_file() && entry.path().extension() == ".wdb")
			files.push_back(entry.path());
	std::sort(files.begin(), files.end());
	return files;
}

// The hooks of a description file (read as text: the built-in ones include nothing).
inline std::vector<std::shared_ptr<Dissector::Hook>> HooksOfFile(const std::filesystem::path& path) {
	std::ifstream in(path, std::ios::binary);
	return HooksOf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// An engine holding the hooks of every staged description.
inline std::shared_ptr<Dissector::EngineImpl> BuiltinEngine() {
	auto engine = std::make_shared<Dissector::EngineImpl>();
	for (const auto& file : StagedDescriptions())
		for (const auto& hook : HooksOfFile(file))
			engine->AddHook(hook);
	return engine;
}

inline std::shared_ptr<Dissector::Message> DissectEthernet(Dissector::Engine& engine, std::vector<uint8_t> bytes) {
	return engine.DissectFrame(PlainFrame(Frames::FrameType::Ethernet, std::move(bytes)));
}

// The records of a classic pcap file (either byte order); empty when it is not one of
// LINKTYPE_ETHERNET.
inline std::vector<std::vector<uint8_t>> EthernetPcapRecords(const std::filesystem::path& path) {
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::vector<std::vector<uint8_t>> records;
	if (file.size() < 24)
		return records;
	auto u32 = [&](size_t at, bool swapped) {
		uint32_t v = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | uint32_t(file[at + 3]) << 24;
		return swapped ? __builtin_bswap32(v) : v;
	};
	uint32_t magic = u32(0, false);
	bool swapped = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
	if (!swapped && magic != 0xA1B2C3D4 && magic != 0xA1B23C4D)
		return records;
	if ((u32(20, swapped) & 0xFFFF) != 1)
		return records;
	for (size_t at = 24; at + 16 <= file.size();) {
		uint32_t captured = u32(at + 8, swapped);
		at += 16;
		if (captured > file.size() - at)
			break;
		records.emplace_back(file.begin() + at, file.begin() + at + captured);
		at += captured;
	}
	return records;
}

// The shared captures beside the source tree; empty when unknown.
inline std::filesystem::path TestData() {
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	std::filesystem::path dir = std::filesystem::path(source ? source : "") / "../shared/testdata";
	return source && std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

inline bool HaveScapy() {
	return std::system("/usr/bin/python3 -c 'import scapy.all' >/dev/null 2>&1") == 0;
}

// What a shell command writes to its standard output; `status` receives its exit status.
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
	std::string out;
	FILE* pipe = popen(command.c_str(), "r");
	if (!pipe) {
		if (status)
			*status = -1;
		return out;
	}
	char buffer[65536];
	while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
		out.append(buffer, n);
	int result = pclose(pipe);
	if (status)
		*status = result;
	return out;
}

inline bool HaveTshark() {
	return std::filesystem::exists("/usr/bin/tshark");
}

// tshark's values of the fields, one row per frame, each row one text per field ("" when
// absent; of several occurrences the text tshark gives, comma-separated).
inline std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& pcap, const std::vector<std::string>& fields) {
	std::string command = "/usr/bin/tshark -n -r '" + pcap.string() + "' -T fields -E separator=/t -E occurrence=a";
	for (const auto& field : fields)
		command += " -e " + field;
	std::vector<std::vector<std::string>> rows;
	std::istringstream lines(CommandOutput(command + " 2>/dev/null"));
	for (std::string line; std::getline(lines, line);) {
		std::vector<std::string> row;
		size_t from = 0;
		for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
			row.push_back(line.substr(from, tab - from));
		row.push_back(line.substr(from));
		row.resize(fields.size());
		rows.push_back(std::move(row));
	}
	return rows;
}

// The bytes a field covers, from its value and size; empty when the field is absent.
inline std::optional<std::vector<uint8_t>> FieldBytes(const Dissector::Message& message, const std::string& tag) {
	auto t = Dissector::Tag::New(tag);
	auto value = message.GetFieldValue(*t);
	auto size = message.GetFieldSize(*t);
	if (!value || !size)
		return std::nullopt;
	size_t length = size->To<uint64_t>() / 8;
	std::vector<uint8_t> bytes;
	if (const auto* big = std::get_if<Core::Bignum>(&*value)) {
		bytes = big->ToBigEndianBytes();
	} else {
		uint64_t v = value->To<uint64_t>();
		for (; v; v >>= 8)
			bytes.insert(bytes.begin(), static_cast<uint8_t>(v));
	}
	if (bytes.size() > length)
		return std::nullopt;
	bytes.insert(bytes.begin(), length - bytes.size(), 0);
	return bytes;
}

inline std::string DecimalOf(const Dissector::Message& message, const std::string& tag) {
	auto value = ValueOf(message, tag);
	return value ? std::to_string(*value) : "";
}

// "ip.src"/"ip.dst" as tshark writes them: dotted IPv4 for 32 bits, RFC 5952 text for 128.
inline std::string AddressOf(const Dissector::Message& message, const std::string& tag) {
	auto bytes = FieldBytes(message, tag);
	if (!bytes)
		return "";
	char text[INET6_ADDRSTRLEN] = {};
	if (bytes->size() == 4)
		inet_ntop(AF_INET, bytes->data(), text, sizeof text);
	else if (bytes->size() == 16)
		inet_ntop(AF_INET6, bytes->data(), text, sizeof text);
	return text;
}

} // namespace dissectortest
