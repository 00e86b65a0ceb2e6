// Packing and unpacking checked against canmatrix, an independent DBC implementation, run out of
// process under the system Python. Skipped with the reason when it is not installed.

#include "AUTOSAR/Classic/Com/SignalValue.h"
#include "AUTOSAR/Classic/PackSignal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace AUTOSAR::Classic::ComValues;
namespace fs = std::filesystem;

constexpr const char* Python = "/usr/bin/python3";

// Reads a DBC and a case list; writes, per case, canmatrix's raw value of the payload and the
// payload canmatrix encodes for the case's raw value. In "list" mode, writes the non-multiplexed
// signals of a DBC with 1,000 random payloads each and canmatrix's raw values of them.
constexpr const char* Script = R"PY(
import sys, random, logging
logging.disable(logging.CRITICAL)
import canmatrix, canmatrix.formats
def load(path):
    with open(path, "rb") as f:
        data = f.read()
    return list(canmatrix.formats.loads(data.decode("cp1252"), "dbc").values())[0]
mode, dbc, cases, out = sys.argv[1:5]
db = load(dbc)
with open(out, "w") as o:
    if mode == "cases":
        for line in open(cases):
            fid, payload, raw = line.split()
            frame = db.frame_by_name("F" + fid)
            decoded = frame.decode(bytes.fromhex(payload))["S"].raw_value
            encoded = frame.encode({"S": int(raw)}).hex()
            o.write("%d %s\n" % (int(decoded), encoded))
    else:
        rnd = random.Random(11)
        for frame in db.frames:
            if frame.is_complex_multiplexed or frame.size == 0:
                continue
            for s in frame.signals:
                if s.multiplex is not None or s.is_float:
                    continue
                pos = s.start_bit if s.is_little_endian else s.get_startbit(bit_numbering=1)
                for _ in range(1000):
                    payload = bytes(rnd.getrandbits(8) for _ in range(frame.size))
                    raw = frame.decode(payload)[s.name].raw_value
                    o.write("%d %d %d %d %s %d\n" % (pos, s.size, 0 if s.is_little_endian else 1,
                                                     1 if s.is_signed else 0, payload.hex(), int(raw)))
)PY";

bool HaveCanmatrix() {
	std::string command = std::string(Python) + " -c 'import canmatrix' >/dev/null 2>&1";
	return access(Python, X_OK) == 0 && std::system(command.c_str()) == 0;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
	std::string text;
	char buf[3];
	for (auto b : bytes) {
		std::snprintf(buf, sizeof buf, "%02x", b);
		text += buf;
	}
	return text;
}

std::vector<uint8_t> FromHex(const std::string& text) {
	std::vector<uint8_t> bytes;
	for (std::size_t i = 0; i + 1 < text.size(); i += 2)
		bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
	return bytes;
}

class Canmatrix : public ::testing::Test {
protected:
	void SetUp() override {
		if (!HaveCanmatrix())
			GTEST_SKIP() << Python << " with canmatrix (python3-canmatrix) is not installed";
		dir = fs::temp_directory_path() / ("tarqo-com-canmatrix-" + std::to_string(getpid()));
		fs::create_directories(dir);
		std::ofstream(dir / "check.py") << Script;
	}
	void TearDown() override {
		if (!dir.empty())
			fs::remove_all(dir);
	}
	std::vector<std::string> Run(const std::string& mode, const fs::path& dbc) {
		std::string command = std::string(Python) + " " + (dir / "check.py").string() + " " + mode + " " + dbc.string() +
		                      " " + (dir / "cases.txt").string() + " " + (dir / "out.txt").string() + " 2>/dev/null";
		EXPECT_EQ(std::system(command.c_str()), 0) << command;
		std::vector<std::string> lines;
		std::ifstream in(dir / "out.txt");
		for (std::string line; std::getline(in, line);)
			lines.push_back(line);
		return lines;
	}
	fs::path dir;
};

Layout Raw(uint64_t position, uint64_t width, bool bigEndian, bool isSigned) {
	return Layout{isSigned ? SINT64 : UINT64, bigEndian, position, width, 0};
}

std::string RawText(const SignalValue& value) {
	return std::holds_alternative<int64_t>(value) ? std::to_string(std::get<int64_t>(value))
	                                              : std::to_string(std::get<uint64_t>(value));
}

TEST_F(Canmatrix, RandomFieldsDecodeAndEncodeAlike) {
	struct Case {
		Layout layout;
		std::vector<uint8_t> payload;
		SignalValue value;
	};
	std::mt19937_64 random(3);
	std::vector<Case> cases;
	std::ostringstream dbc, list;
	dbc << "VERSION \"\"\n\nBU_: X\n\n";
	for (int i = 0; i < 10'000; ++i) {
		const uint64_t width = 1 + random() % 64;
		const bool bigEndian = random() & 1, isSigned = random() & 1;
		// A field that fits in 8 bytes: a sequential index for big-endian fields.
		const uint64_t start = random() % (65 - width);
		const uint64_t position = bigEndian ? 8 * (start / 8) + 7 - start % 8 : start;
		Case c{Raw(position, width, bigEndian, isSigned), std::vector<uint8_t>(8), {}};
		for (auto& b : c.payload)
			b = static_cast<uint8_t>(random());
		const uint64_t raw = random() & (width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1);
		std::vector<uint8_t> field(8);
		AUTOSAR::Classic::PackSignal(static_cast<int>(width), bigEndian, static_cast<int>(c.layout.Start()), field.data(), raw);
		ASSERT_TRUE(UnpackSignal(c.layout, field.data(), 8, c.value));
		dbc << "BO_ " << (0x80000000u + i + 1) << " F" << i << ": 8 X\n SG_ S : " << position << "|" << width << "@"
		    << (bigEndian ? 0 : 1) << (isSigned ? "-" : "+") << " (1,0) [0|0] \"\" X\n\n";
		list << i << " " << Hex(c.payload) << " " << RawText(c.value) << "\n";
		cases.push_back(std::move(c));
	}
	std::ofstream(dir / "frames.dbc") << dbc.str();
	std::ofstream(dir / "cases.txt") << list.str();
	auto lines = Run("cases", dir / "frames.dbc");
	ASSERT_EQ(lines.size(), cases.size());
	for (std::size_t i = 0; i < cases.size(); ++i) {
		const auto& c = cases[i];
		SignalValue decoded;
		ASSERT_TRUE(UnpackSignal(c.layout, c.payload.data(), 8, decoded));
		std::vector<uint8_t> encoded(8);
		SignalToPdu(c.layout, c.value, encoded.data(), 8);
		EXPECT_EQ(lines[i], RawText(decoded) + " " + Hex(encoded))
		    << "case " << i << ": " << c.layout.bitPosition << "|" << c.layout.bitSize << "@" << !c.layout.bigEndian;
		if (HasFailure())
			break;
	}
}

TEST_F(Canmatrix, EverySignalOfARealDatabaseUnpacksAlike) {
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	fs::path dbc = fs::path(source ? source : ".") / ".." / "shared" / "testdata" / "dbc" / "opendbc__vw_mqb.dbc";
	if (!fs::exists(dbc))
		GTEST_SKIP() << dbc << " not found";
	auto lines = Run("list", dbc);
	ASSERT_GT(lines.size(), 1000u);
	std::size_t checked = 0;
	for (const auto& line : lines) {
		std::istringstream in(line);
		uint64_t position, width;
		int bigEndian, isSigned;
		std::string payload, raw;
		in >> position >> width >> bigEndian >> isSigned >> payload >> raw;
		const auto bytes = FromHex(payload);
		SignalValue value;
		const auto layout = Raw(position, width, bigEndian, isSigned);
		ASSERT_TRUE(UnpackSignal(layout, bytes.data(), static_cast<uint16_t>(bytes.size()), value)) << line;
		ASSERT_EQ(RawText(value), raw) << line;
		++checked;
	}
	EXPECT_EQ(checked, lines.size());
}

} // namespace
