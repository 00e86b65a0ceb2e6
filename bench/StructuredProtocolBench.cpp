// Structured protocols: a frame of 1,000 type-length-value records whose value lengths refer to
// the record's own length field (target: under 1 ms a frame), and a 20-field fixed header.

#include "Dissector/DescriptionTestSupport.h"

#include <benchmark/benchmark.h>

namespace {

const char* const Records = R"([{name = "tlv", loop_type = "fill", length = "frame.length * 8", fields = [)"
                            R"({name = "type", length = 8}, {name = "len", length = 8}, )"
                            R"({name = "value", type = "string", length = "^.len * 8"}]}])";

void BM_ThousandRecords(benchmark::State& state) {
	auto hooks = dissectortest::HooksOf(dissectortest::Described(Records));
	std::vector<uint8_t> bytes;
	for (int i = 0; i < 1000; ++i) {
		uint8_t length = static_cast<uint8_t>(1 + i % 4);
		bytes.push_back(static_cast<uint8_t>(i));
		bytes.push_back(length);
		for (uint8_t b = 0; b < length; ++b)
			bytes.push_back(b);
	}
	auto engine = std::make_shared<Dissector::EngineImpl>();
	for (const auto& hook : hooks)
		engine->AddHook(hook);
	auto frame = dissectortest::PlainFrame(Frames::FrameType::Unknown, bytes);
	auto last = Dissector::Tag::New("t.tlv.type");
	for (auto _ : state) {
		auto message = engine->DissectFrame(frame);
		auto value = message->GetFieldValue(*last);
		if (!value || value->To<uint64_t>() != 999 % 256)
			state.SkipWithError("wrong last record");
		benchmark::DoNotOptimize(value);
	}
	state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandRecords)->Unit(benchmark::kMicrosecond);

void BM_TwentyFieldHeader(benchmark::State& state) {
	std::string fields = "[";
	for (int i = 0; i < 20; ++i)
		fields += std::string(i ? ", " : "") + "{name = \"f" + std::to_string(i) + "\", length = " + (i % 2 ? "8" : "16") + "}";
	fields += "]";
	auto hooks = dissectortest::HooksOf(dissectortest::Described(fields));
	auto engine = std::make_shared<Dissector::EngineImpl>();
	for (const auto& hook : hooks)
		engine->AddHook(hook);
	auto frame = dissectortest::PlainFrame(Frames::FrameType::Unknown, std::vector<uint8_t>(40, 0x5A));
	auto tag = Dissector::Tag::New("t.f19");
	for (auto _ : state) {
		auto message = engine->DissectFrame(frame);
		benchmark::DoNotOptimize(message->GetFieldValue(*tag));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwentyFieldHeader);

} // namespace
