// Signal packing and selector fields against python3-canmatrix, run out of process with the
// system python3: the same layouts written as DBC signals give the same bytes and raw values.

#include "Communication/SignalPacking.h"

#include "Frames/ExternalTools.h"
#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/ModelSupport.h"
#include "support/TestDataType.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace rt = morvadelle::tarqo::rpc::Runtime;
using Endian = Core::Codec::Endian;
using FramesTest::PythonModuleMissing;
using FramesTest::RunPython;
using FramesTest::TempDir;

// Message BE carries a big-endian signal, LE a little-endian one, MUXBE a big-endian
// multiplexor that crosses a byte boundary.
constexpr const char* TestDBC = R"(VERSION ""

BU_: Node

BO_ 256 BE: 4 Node
 SG_ Value : 7|16@0+ (1,0) [0|65535] "" Node

BO_ 257 LE: 4 Node
 SG_ Value : 0|16@1+ (1,0) [0|65535] "" Node

BO_ 258 MUXBE: 4 Node
 SG_ Mux M : 12|10@0+ (1,0) [0|1023] "" Node
 SG_ A m0 : 24|8@1+ (1,0) [0|255] "" Node

)";

// Prints the bytes canmatrix encodes for one value of the signal "Value" of a frame, or the raw
// value of a signal for each payload of a file (hex, one per line).
constexpr const char* Checker = R"(
import sys, canmatrix.formats
mode, dbc = sys.argv[1], sys.argv[2]
db = next(iter(canmatrix.formats.loadp(dbc).values()))
if mode == "encode":
    frame = db.frame_by_name(sys.argv[3])
    print(frame.encode({"Value": int(sys.argv[4], 0)}).hex())
else:
    name = sys.argv[3]
    frame = next(f for f in db.frames if any(s.name == name for s in f.signals))
    signal = next(s for s in frame.signals if s.name == name)
    for line in open(sys.argv[4]):
        data = bytearray.fromhex(line.strip())
        raw = int(frame.decode(data)[name].raw_value)
        print(raw & ((1 << signal.size) - 1))
)";

class SignalPackingCrossCheck : public ::testing::Test {
protected:
	void SetUp() override {
		if (auto missing = PythonModuleMissing("canmatrix.formats"))
			GTEST_SKIP() << *missing;
		std::ofstream(dir.path / "test.dbc") << TestDBC;
		std::ofstream(dir.path / "check.py") << Checker;
	}
	std::string Run(const std::vector<std::string>& args) {
		std::string command = "import runpy, sys; sys.argv = ['check'";
		for (const auto& a : args)
			command += ", '" + a + "'";
		command += "]; runpy.run_path('" + (dir.path / "check.py").string() + "')";
		auto result = RunPython(command);
		EXPECT_EQ(result.status, 0) << command;
		return result.output;
	}

	TempDir dir;
};

TEST_F(SignalPackingCrossCheck, EncodeMatchesDBCSignals) {
	auto app = TestSupport::TestApplication::New();
	rt::BaseType base;
	base.set_bitlength(16);
	auto kept = ModelSupport::Init(Runtime::BaseType::New(base), *app, "Word");
	rt::ImplementationDataType config;
	config.mutable_properties()->mutable_basetyperef()->set_ref("Word");
	auto implementation = ModelSupport::Init(Runtime::ImplementationDataType::New(config), *app, "WordType");
	auto type = TestSupport::TestDataType::Leaf(implementation, Runtime::CompuMethod::New({}));

	for (uint64_t value : {0x1234ull, 0xFFFEull, 0x0001ull, 0xA55Aull})
		for (auto [frame, order] : {std::pair{"BE", Endian::Big}, std::pair{"LE", Endian::Little}}) {
			Communication::SignalPacking::Layout layout{type, 0, order, 4, 0};
			auto payload = Communication::SignalPacking::Encode(layout, {Core::Numeric(value)});
			ASSERT_TRUE(payload);
			std::ostringstream hex;
			for (auto b : *payload)
				hex << std::hex << (b < 16 ? "0" : "") << int(b);
			EXPECT_EQ(Run({"encode", (dir.path / "test.dbc").string(), frame, std::to_string(value)}), hex.str() + "\n")
			    << frame << " " << value;
		}
}

TEST_F(SignalPackingCrossCheck, SelectorEqualsTheMultiplexorRawValue) {
	auto vw = FramesTest::SharedTestData("dbc/opendbc__vw_mqb.dbc");
	auto multiplex = FramesTest::SharedTestData("dbc/cantools__multiplex_2.dbc");
	if (!vw || !multiplex)
		GTEST_SKIP() << "../shared/testdata/dbc is not there";
	struct Case {
		std::string dbc;
		std::string signal;
		Endian order;
		uint64_t start;
		uint64_t length;
		std::size_t bytes;
	};
	const Case cases[] = {
	    {vw->string(), "VIN_01_MUX", Endian::Little, 0, 2, 8},
	    {multiplex->string(), "S6", Endian::Little, 32, 8, 8},
	    {(dir.path / "test.dbc").string(), "Mux", Endian::Big, 12, 10, 4},
	};
	std::mt19937 random(31);
	for (const auto& c : cases) {
		std::vector<std::vector<uint8_t>> payloads(40, std::vector<uint8_t>(c.bytes));
		std::ofstream file(dir.path / "payloads.txt");
		for (auto& payload : payloads) {
			for (auto& b : payload)
				b = static_cast<uint8_t>(random());
			for (auto b : payload)
				file << std::hex << (b < 16 ? "0" : "") << int(b);
			file << "\n";
		}
		file.close();
		std::istringstream expected(Run({"decode", c.dbc, c.signal, (dir.path / "payloads.txt").string()}));
		for (const auto& payload : payloads) {
			uint64_t raw = 0;
			ASSERT_TRUE(expected >> raw) << c.signal;
			EXPECT_EQ(Communication::SignalPacking::SelectorField(c.order, c.start, c.length, payload), raw)
			    << c.signal;
		}
	}
}

} // namespace
