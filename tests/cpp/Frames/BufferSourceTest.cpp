// Replaying captures under the scheduler: the replay clock, loops and pauses, the stepped-time
// ticker, the drivers per network, the file finder, and what a failing buffer or a slow open do.

#include "Core/Event.h"
#include "Frames/BufferDrivers.h"
#include "Frames/BufferSource.h"
#include "Frames/BufferSourceImpl.h"
#include "Frames/CaptureTestSupport.h"
#include "Frames/Confirmation.h"
#include "Frames/EthernetFrame.h"
#include "Frames/SimResetEvent.h"
#include "Runtime/Scheduler.h"
#include "support/LogCapture.h"

#include <future>
#include <random>
#include <thread>

using namespace FramesTest;
using namespace std::chrono_literals;
using Frames::Source;

namespace {

constexpr int64_t Epoch2007 = 1167609600;

// A little-endian microsecond PCAP of 60-byte frames at the given offsets (microseconds) from
// 2020-01-01 00:00:00 UTC; frame i carries i in its last byte.
void WriteTimedPcap(const std::filesystem::path& path, const std::vector<int64_t>& offsetsUs) {
	std::vector<uint8_t> bytes;
	auto put32 = [&](uint32_t v) {
		for (int i = 0; i < 4; ++i)
			bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
	};
	put32(0xa1b2c3d4);
	put32(0x00040002);
	put32(0);
	put32(0);
	put32(65535);
	put32(1);
	for (std::size_t i = 0; i < offsetsUs.size(); ++i) {
		const int64_t us = 1577836800LL * 1000000 + offsetsUs[i];
		put32(static_cast<uint32_t>(us / 1000000));
		put32(static_cast<uint32_t>(us % 1000000));
		put32(60);
		put32(60);
		for (int b = 0; b < 59; ++b)
			bytes.push_back(static_cast<uint8_t>(b));
		bytes.push_back(static_cast<uint8_t>(i));
	}
	WriteFile(path, bytes);
}

int64_t Nanos(Runtime::Timestamp t) { return t.NanosSince1Jan2007().count(); }
constexpr int64_t FileStart = (1577836800LL - Epoch2007) * 1000000000;

struct Seen {
	std::string kind; // "frame" or "reset"
	int64_t timestamp;
	int64_t schedulerTime; // nanoseconds since start when raised
	uint8_t tag;           // the frame's last byte
	bool operator==(const Seen&) const = default;
};

class Replay : public CaptureFiles {
protected:
	void SetUp() override {
		CaptureFiles::SetUp();
		scheduler = Runtime::Scheduler::New();
		scheduler->Initialize(app.get(), "Scheduler");
	}
	void TearDown() override {
		handles.clear(); // first: a test that ended early leaves handlers over its gone locals
		scheduler->Stop();
		scheduler.reset();
		CaptureFiles::TearDown();
	}

	// A source over the file, initialised, attached to the scheduler, opened and Online.
	std::shared_ptr<Frames::BufferSource> SourceOver(const std::filesystem::path& path) {
		auto source = module->NewSourceFromBuffer(Open(path));
		source->Initialize(app.get(), path.filename().string() + " BufferSource");
		scheduler->AddComponent(source);
		source->Open()->Execute();
		source->Start()->Execute();
		return source;
	}
	// Records what the driver raises, with the scheduler time of each raise.
	void Record(Frames::Driver& driver, std::vector<Seen>& seen) {
		handles.push_back(driver.OnEvent().Add([this, &seen](const std::shared_ptr<Frames::NetworkEvent>& event) {
			const int64_t now = scheduler->TimeSinceStart().count();
			if (auto frame = Frames::InterfaceCast<Frames::Frame>(event)) {
				auto data = frame->Data();
				seen.push_back({"frame", Nanos(event->Timestamp()), now, data.size() ? data.data()[data.size() - 1] : uint8_t{0}});
			} else if (Frames::InterfaceCast<Frames::SimResetEvent>(event)) {
				seen.push_back({"reset", Nanos(event->Timestamp()), now, 0});
			}
		}));
	}
	// Stops the scheduler (whose last step may still raise) and drops the handlers, before the
	// test's locals they use go.
	void Finish() {
		scheduler->Stop();
		handles.clear();
	}
	// Steps stepped time until `done` holds (at most `limit` steps).
	void StepUntil(const std::function<bool()>& done, int limit = 1000) {
		for (int i = 0; i < limit && !done(); ++i)
			scheduler->WaitFor(0ns);
	}

	std::shared_ptr<Runtime::Scheduler> scheduler;
	std::vector<Core::CallbackHandle> handles;
};

// The replay clock in stepped time: each frame comes with the first step whose (scaled) replay
// clock reaches its offset; the ticker makes time jump straight to the due frames.
TEST_F(Replay, FramesComeWhenTheReplayClockReachesThem) {
	const auto path = temp / "timed.pcap";
	WriteTimedPcap(path, {0, 10000, 25000});
	struct Case {
		const char* name;
		float multiplier;
		bool ticker;
		std::vector<int64_t> expectedMs; // scheduler time of frames 0, 1, 2
	};
	const Case cases[] = {
	    {"plain", 1.0f, false, {1, 10, 25}},
	    {"twice as fast", 2.0f, false, {1, 5, 13}},
	    {"ticker", 1.0f, true, {1, 10, 25}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TearDown();
		SetUp();
		scheduler->Realtime(false);
		auto source = SourceOver(path);
		source->Loop(false);
		source->TimeMultiplier(c.multiplier);
		if (c.ticker)
			scheduler->Ticker(source->MakeSchedulerTicker());
		std::vector<Seen> seen;
		auto drivers = source->AvailableDrivers();
		ASSERT_EQ(drivers.size(), 1u);
		Record(*drivers[0], seen);
		std::vector<int64_t> steps;
		handles.push_back(scheduler->GetMainCallback().Add([&](Runtime::Scheduler* s) { steps.push_back(s->TimeSinceStart().count()); }));
		scheduler->Start();
		StepUntil([&] { return seen.size() >= 3; });
		ASSERT_EQ(seen.size(), 3u);
		const int64_t fileOffsets[] = {0, 10000000, 25000000};
		for (std::size_t i = 0; i < 3; ++i) {
			EXPECT_EQ(seen[i].schedulerTime, c.expectedMs[i] * 1000000) << "frame " << i;
			EXPECT_EQ(seen[i].tag, i);
			// The buffer's own times: the multiplier does not touch the timestamps.
			EXPECT_EQ(seen[i].timestamp, FileStart + fileOffsets[i]);
		}
		if (c.ticker) { // no 1-ms steps between the frames
			ASSERT_GE(steps.size(), 3u);
			EXPECT_EQ(std::vector<int64_t>(steps.begin(), steps.begin() + 3), (std::vector<int64_t>{1000000, 10000000, 25000000}));
		}
		Finish();
	}
}

// The end of a pass: looping starts over with a reset per driver and shifted timestamps;
// otherwise the source pauses at the end.
TEST_F(Replay, EndOfPassLoopsOrPauses) {
	const auto path = temp / "timed.pcap";
	WriteTimedPcap(path, {0, 10000, 25000});
	for (bool loop : {true, false}) {
		SCOPED_TRACE(loop);
		TearDown();
		SetUp();
		scheduler->Realtime(false);
		auto source = SourceOver(path);
		source->Loop(loop);
		source->UseSimulationTime(false);
		int looped = 0;
		handles.push_back(source->OnLooped().Add([&] { ++looped; }));
		std::vector<Seen> seen;
		Record(*source->AvailableDrivers().at(0), seen);
		scheduler->Ticker(source->MakeSchedulerTicker());
		scheduler->Start();
		StepUntil([&] { return seen.size() >= 5; }, 200);
		if (loop) {
			ASSERT_GE(seen.size(), 5u);
			EXPECT_EQ(source->LoopCount(), 1u);
			EXPECT_EQ(looped, 1);
			EXPECT_EQ(seen[3], (Seen{"reset", 0, seen[2].schedulerTime, 0}));
			EXPECT_EQ(seen[4].kind, "frame");
			EXPECT_EQ(seen[4].tag, 0);
			EXPECT_EQ(seen[4].timestamp, FileStart + 25000000);
		} else {
			EXPECT_EQ(seen.size(), 3u);
			EXPECT_TRUE(source->BufferEndEvent().IsSet());
			EXPECT_TRUE(source->Paused());
			EXPECT_FLOAT_EQ(source->Position(), 1.0f);
			EXPECT_EQ(source->LoopCount(), 0u);
		}
		Finish();
	}
}

// Simulation time re-bases the copies onto scheduler time; Position moves the next frame.
TEST_F(Replay, SimulationTimeAndRepositioning) {
	const auto path = temp / "timed.pcap";
	WriteTimedPcap(path, {0, 10000, 25000});
	scheduler->Realtime(false);
	auto source = SourceOver(path);
	source->Loop(false);
	source->UseSimulationTime(true);
	std::vector<Seen> seen;
	Record(*source->AvailableDrivers().at(0), seen);
	scheduler->Start();
	const int64_t start = Nanos(scheduler->Now()) - scheduler->TimeSinceStart().count();
	StepUntil([&] { return seen.size() >= 3; });
	ASSERT_EQ(seen.size(), 3u);
	EXPECT_EQ(seen[1].timestamp - seen[0].timestamp, 10000000);
	EXPECT_EQ(seen[0].timestamp, start);

	// Back to the start after the pass ended: every frame up to the replay clock comes at once.
	source->Position(0.0f);
	source->Paused(false);
	EXPECT_FALSE(source->BufferEndEvent().IsSet());
	scheduler->WaitFor(0ns);
	EXPECT_EQ(seen.size(), 6u);
	EXPECT_EQ(seen[5].schedulerTime, seen[3].schedulerTime);

	// Fractions outside [0, 1] are clamped.
	source->Position(7.5f);
	EXPECT_FLOAT_EQ(source->Position(), 1.0f);
	source->Position(-2.0f);
	EXPECT_FLOAT_EQ(source->Position(), 0.0f);
	Finish();
}

TEST_F(Replay, TickerAdvancesToTheNextFrame) {
	struct Case {
		int64_t offsetNs; // of frame 1
		std::optional<std::chrono::microseconds> advance;
	};
	// The first step (1 ms) raises frame 0; the ticker then measures from a replay clock of 1 ms.
	const Case cases[] = {
	    {1000000 + 2500000, 2500us},
	    {1000000 + 999, std::nullopt},
	    {1000000 + 1999, 1us},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.offsetNs);
		TearDown();
		SetUp();
		scheduler->Realtime(false);
		auto sourceId = std::make_shared<TestSourceIdentifier>("t");
		auto network = std::make_shared<TestNetworkIdentifier>(sourceId, Frames::FrameType::Ethernet, "Ethernet");
		auto frame = [&](int64_t ns) {
			return Frames::EthernetFrame::New(Core::BytesView::Owning(std::vector<uint8_t>(14, 1)),
			                                  Runtime::Timestamp(std::chrono::nanoseconds(ns)), sourceId, network, 0);
		};
		auto buffer = std::make_shared<TestBuffer>(std::vector<std::shared_ptr<Frames::NetworkEvent>>{frame(5000), frame(5000 + c.offsetNs)});
		auto source = module->NewSourceFromBuffer(buffer);
		source->Initialize(app.get(), "ticked");
		scheduler->AddComponent(source);
		source->Start()->Execute();
		auto ticker = source->MakeSchedulerTicker();
		scheduler->Start();
		EXPECT_EQ(ticker->GetNextTimeAdvance(scheduler.get()), std::nullopt); // right after the start
		scheduler->WaitFor(0ns);
		EXPECT_EQ(ticker->GetNextTimeAdvance(scheduler.get()), c.advance);
	}
}

// Open makes one driver per CAN, FlexRay or Ethernet network, in the buffer's order; other
// networks are logged and left without one. The drivers listen only.
TEST_F(Replay, DriversPerNetwork) {
	auto sourceId = std::make_shared<TestSourceIdentifier>("mixed");
	auto buffer = std::make_shared<TestBuffer>(std::vector<std::shared_ptr<Frames::NetworkEvent>>{}, "mixed");
	using FT = Frames::FrameType;
	for (auto [type, name] : {std::pair{FT::CAN, "CAN 1"}, {FT::LIN, "LIN 1"}, {FT::FlexRay, "FlexRay A"}, {FT::Ethernet, "Eth"}})
		buffer->networks.push_back(std::make_shared<TestNetworkIdentifier>(sourceId, type, name));
	auto source = module->NewSourceFromBuffer(buffer);
	testsupport::LogCapture log;
	Core::Logger::Instance().FilterLevel(Core::Logger::Level::Verbose);
	source->Open()->Execute();
	EXPECT_EQ(log.Tagged("BufferSource"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Core::Logger::Level::Verbose, "BufferSource", "Driver not created for mixed LIN 1, no driver specialization exists"}}));
	auto drivers = source->AvailableDrivers();
	ASSERT_EQ(drivers.size(), 3u);
	auto state = std::dynamic_pointer_cast<Source::StateMessage>(std::shared_ptr<google::protobuf::Message>(source->CloneState().release()));
	ASSERT_EQ(state->drivers_size(), 3);
	EXPECT_EQ(state->drivers(1).driverdescription(), "FlexRay A");
	EXPECT_EQ(source->SourceState(), Source::State::Open);

	auto can = std::dynamic_pointer_cast<Frames::CANDriver>(drivers[0]);
	ASSERT_TRUE(can);
	EXPECT_EQ(can->BaudRate(), 500000u);
	EXPECT_EQ(can->FDBaudRate(), 2000000u);
	EXPECT_EQ(can->Identifier()->ToString(), "mixed CAN 1");
	auto flexray = std::dynamic_pointer_cast<Frames::FlexRayDriver>(drivers[1]);
	ASSERT_TRUE(flexray);
	auto entries = flexray->GetCCConfigurations();
	ASSERT_EQ(entries.size(), 1u);
	EXPECT_TRUE(entries[0].ReceiveOnly);
	EXPECT_EQ(ErrorOf([&] { flexray->SetAllowColdstart(0, true); }), "The specified controller is listen only");
	flexray->Halt(3);
	EXPECT_EQ(drivers[2]->BaudRate(), 100000000u);
	auto frame = Frames::EthernetFrame::New(Core::BytesView::Owning(std::vector<uint8_t>(14, 0)), {}, sourceId, buffer->networks[3], 0);
	int raised = 0;
	auto h = drivers[2]->OnEvent().Add([&](const auto&) { ++raised; });
	EXPECT_EQ(drivers[2]->SubmitEvent(frame), Frames::Driver::IngressResult::Nop);
	EXPECT_EQ(raised, 0);

	// Identifiers of the same buffer and network are equal; another network's are not.
	Frames::BufferDriverIdentifier same(sourceId, buffer->networks[0]);
	EXPECT_TRUE(same.Equals(*drivers[0]->Identifier()));
	EXPECT_FALSE(same.Equals(*drivers[2]->Identifier()));

	// Opening again replaces the drivers and prepares nothing twice.
	source->Open()->Execute();
	EXPECT_NE(source->AvailableDrivers()[0], drivers[0]);
}

// The file finder's sources, replayed into their drivers: every frame reaches its network's driver
// with the buffer's bytes and times.
TEST_F(Replay, FoundFilesReplayIntoTheirDrivers) {
	scheduler->Realtime(false);
	const auto doip = Data("pcap_doip_uds/scapy__doip.pcap");
	auto found = module->FindSourceByDescription(std::filesystem::absolute(doip).string());
	ASSERT_EQ(found.size(), 1u);
	auto source = std::dynamic_pointer_cast<Frames::BufferSource>(found[0]);
	ASSERT_TRUE(source);
	EXPECT_EQ(source->ID(), "scapy__doip.pcap BufferSource");
	EXPECT_EQ(source->TypeString(), "Simulation PCAP");
	EXPECT_EQ(source->SourceState(), Source::State::Ready);
	EXPECT_EQ(source->Description(), std::filesystem::absolute(doip).string());
	EXPECT_FALSE(source->Buffer());
	source->Open()->Execute();
	auto drivers = source->AvailableDrivers();
	ASSERT_EQ(drivers.size(), 1u);
	EXPECT_EQ(drivers[0]->Identifier()->ToString(), "scapy__doip.pcap Ethernet");
	EXPECT_EQ(drivers[0]->BaudRate(), 100000000u);
	std::vector<FrameRecord> replayed;
	handles.push_back(drivers[0]->OnEvent().Add([&](const std::shared_ptr<Frames::NetworkEvent>& event) {
		auto frame = Frames::InterfaceCast<Frames::Frame>(event);
		replayed.push_back({Nanos(event->Timestamp()), frame->Data().ToVector()});
	}));
	source->Loop(false);
	scheduler->AddComponent(source);
	source->Start()->Execute();
	scheduler->Ticker(source->MakeSchedulerTicker());
	scheduler->Start();
	StepUntil([&] { return source->Paused(); }, 10000);
	EXPECT_EQ(replayed, Records(*source->Buffer()));
	EXPECT_EQ(replayed.size(), 172u);
	scheduler->Stop();

	// An ASC log of three CAN channels: three CAN drivers, one frame each.
	auto asc = module->FindSourceByDescription(Data("asc_blf/pythoncan__test_CanFdMessage.asc").string());
	ASSERT_EQ(asc.size(), 1u);
	auto ascSource = std::dynamic_pointer_cast<Frames::BufferSource>(asc[0]);
	ascSource->Open()->Execute();
	auto canDrivers = ascSource->AvailableDrivers();
	ASSERT_EQ(canDrivers.size(), 3u);
	std::vector<int> perDriver(3, 0);
	for (std::size_t i = 0; i < 3; ++i) {
		auto can = std::dynamic_pointer_cast<Frames::CANDriver>(canDrivers[i]);
		ASSERT_TRUE(can);
		EXPECT_EQ(can->BaudRate(), 500000u);
		EXPECT_EQ(can->FDBaudRate(), 2000000u);
		handles.push_back(can->OnEvent().Add([&perDriver, i](const auto&) { ++perDriver[i]; }));
	}
	ascSource->Loop(false);
	scheduler->RemoveAllComponents();
	scheduler->AddComponent(ascSource);
	scheduler->Ticker(ascSource->MakeSchedulerTicker());
	scheduler->Start();
	ascSource->Start()->Execute();
	StepUntil([&] { return ascSource->Paused(); }, 100000);
	EXPECT_EQ(perDriver, (std::vector<int>{1, 1, 1}));
	Finish();
}

TEST_F(Replay, RefusalsAndTheirTexts) {
	auto bare = std::make_shared<Frames::BufferSourceImpl>(std::make_shared<TestBufferOpener>(".none"), "/x/a.none");
	EXPECT_EQ(ErrorOf([&] { bare->Position(); }), "Unable to get the position of a buffer source with no underlying buffer");
	EXPECT_EQ(ErrorOf([&] { bare->Position(0.5f); }), "Unable to set the position of a buffer source with no underlying buffer");
	EXPECT_EQ(ErrorOf([&] { bare->UseSimulationTime(); }), "The Buffer Source is not yet initialized");
	bare->TimeMultiplier(2.0f);
	EXPECT_FALSE(bare->UseSimulationTime());
	EXPECT_EQ(ErrorOf([&] { bare->Start()->Execute(); }), "Cannot start Buffer Source, not attached to a scheduler");
	EXPECT_EQ(bare->SourceState(), Source::State::Ready);
	EXPECT_EQ(bare->TypeString(), "Simulation TEST");
	EXPECT_EQ(bare->DisplayName(), "Simulation TEST /x/a.none");

	// An opener that yields nothing: the open fails and rolls back to Ready.
	class EmptyOpener final : public Frames::BufferOpener {
	public:
		std::string TypeString() const override { return "EMPTY"; }
		bool CanOpen(std::string_view) const override { return true; }
		std::shared_ptr<Core::Task<std::shared_ptr<Frames::Buffer>>> Open(std::string_view) const override {
			return std::make_shared<Core::Task<std::shared_ptr<Frames::Buffer>>>([](Core::TaskInterface*) { return nullptr; });
		}
	};
	auto empty = std::make_shared<Frames::BufferSourceImpl>(std::make_shared<EmptyOpener>(), "x");
	std::vector<Source::State> states;
	auto h = empty->OnStateMutation().Add([&] { states.push_back(empty->SourceState()); });
	EXPECT_EQ(ErrorOf([&] { empty->Open()->Execute(); }), "No buffer in BufferSourceImpl");
	EXPECT_EQ(states, (std::vector<Source::State>{Source::State::Opening, Source::State::Ready}));

	// A task outliving its source does nothing.
	auto task = empty->Close();
	h.reset();
	empty.reset();
	task->Execute();
}

// Opening reads the file without the state lock: state readers and the replay go on meanwhile.
TEST_F(Replay, OpeningDoesNotHoldTheStateLock) {
	class GatedOpener final : public Frames::BufferOpener {
	public:
		std::string TypeString() const override { return "GATED"; }
		bool CanOpen(std::string_view) const override { return true; }
		std::shared_ptr<Core::Task<std::shared_ptr<Frames::Buffer>>> Open(std::string_view) const override {
			return std::make_shared<Core::Task<std::shared_ptr<Frames::Buffer>>>([this](Core::TaskInterface*) {
				entered.set_value();
				gate.get_future().wait();
				return std::shared_ptr<Frames::Buffer>(std::make_shared<TestBuffer>());
			});
		}
		mutable std::promise<void> entered, gate;
	};
	auto opener = std::make_shared<GatedOpener>();
	auto source = std::make_shared<Frames::BufferSourceImpl>(opener, "gated");
	source->Initialize(app.get(), "gated BufferSource");
	auto opening = std::async(std::launch::async, [&] { source->Open()->Execute(); });
	opener->entered.get_future().wait();
	auto reader = std::async(std::launch::async, [&] { return source->SourceState(); });
	const bool answered = reader.wait_for(10s) == std::future_status::ready;
	opener->gate.set_value();
	opening.get();
	ASSERT_TRUE(answered) << "a state reader waited for the file to be read";
	EXPECT_EQ(reader.get(), Source::State::Opening);
	EXPECT_EQ(source->SourceState(), Source::State::Open);
}

// A frame that cannot be read is skipped with one Error line; no frame is raised twice and the
// replay goes on.
TEST_F(Replay, UnreadableFrameIsSkippedOnce) {
	class FailingBuffer final : public Frames::Buffer {
	public:
		explicit FailingBuffer(std::shared_ptr<TestBuffer> inner) : inner(std::move(inner)) {}
		uint64_t NumberOfFrames() override { return inner->NumberOfFrames(); }
		std::chrono::nanoseconds Duration() override { return inner->Duration(); }
		std::shared_ptr<Frames::NetworkEvent> GetFrame(uint64_t index) override {
			if (index == 2)
				throw std::runtime_error("bad record");
			return inner->GetFrame(index);
		}
		std::shared_ptr<Frames::SourceIdentifier> Identifer() override { return inner->Identifer(); }
		std::vector<std::shared_ptr<Frames::NetworkIdentifier>> Networks() override { return inner->Networks(); }
		bool IsPrepared() override { return true; }
		void Prepare(Core::TaskInterface*) override {}
		std::string TypeString() override { return "FAIL"; }
		std::string FileName() override { return "fail"; }
		std::shared_ptr<TestBuffer> inner;
	};
	auto sourceId = std::make_shared<TestSourceIdentifier>("fail");
	std::vector<std::shared_ptr<Frames::NetworkEvent>> events;
	for (uint8_t i = 0; i < 5; ++i)
		events.push_back(Frames::EthernetFrame::New(Core::BytesView::Owning(std::vector<uint8_t>(14, i)),
		                                            Runtime::Timestamp(std::chrono::milliseconds(i)), sourceId, nullptr, 0));
	auto source = module->NewSourceFromBuffer(std::make_shared<FailingBuffer>(std::make_shared<TestBuffer>(events)));
	source->Initialize(app.get(), "failing");
	source->Loop(false);
	scheduler->Realtime(false);
	scheduler->AddComponent(source);
	source->Start()->Execute();
	std::vector<uint8_t> raised;
	handles.push_back(source->OnNetworkEvent().Add([&](const std::shared_ptr<Frames::NetworkEvent>& event) {
		raised.push_back(Frames::InterfaceCast<Frames::Frame>(event)->Data().data()[0]);
	}));
	testsupport::LogCapture log;
	scheduler->Start();
	StepUntil([&] { return source->Paused(); }, 100);
	EXPECT_EQ(raised, (std::vector<uint8_t>{0, 1, 3, 4}));
	auto errors = log.Tagged("BufferSource");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0].message, "Failed to read frame 2: bad record");
	Finish();
}

// Real time: a stalled scheduler thread does not cause a burst; the gap is dropped with one line.
TEST_F(Replay, TimeSkipInRealTimeIsDropped) {
	const auto path = temp / "skip.pcap";
	WriteTimedPcap(path, {0, 1000000});
	auto source = SourceOver(path);
	source->Loop(false);
	std::vector<Seen> seen;
	Record(*source->AvailableDrivers().at(0), seen);
	std::atomic<int> count{0};
	handles.push_back(source->OnNetworkEvent().Add([&](const auto&) {
		if (count.fetch_add(1) == 0)
			std::this_thread::sleep_for(2s); // stalls the main callback's thread
	}));
	testsupport::LogCapture log;
	scheduler->Start();
	const auto until = std::chrono::steady_clock::now() + 30s;
	while (!source->Paused() && std::chrono::steady_clock::now() < until)
		std::this_thread::sleep_for(10ms);
	Finish();
	ASSERT_EQ(seen.size(), 2u);
	// Frame 1 is due one second of replay after frame 0; the stall does not count.
	EXPECT_GE(seen[1].schedulerTime - seen[0].schedulerTime, 2900000000);
	auto lines = log.Tagged("BufferSource");
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines[0].level, Core::Logger::Level::Debug);
	EXPECT_TRUE(lines[0].message.starts_with("Time skip detected, 2")) << lines[0].message;
	EXPECT_TRUE(lines[0].message.ends_with("s gap ignored (threshold 1s)")) << lines[0].message;
}

// The replay, its ticker and another thread reading the same buffer at once (run under
// ThreadSanitizer to see the races this excludes).
TEST_F(Replay, OtherReadersOfTheBufferMeanwhile) {
	const auto path = temp / "many.pcap";
	std::vector<int64_t> offsets;
	for (int i = 0; i < 3000; ++i)
		offsets.push_back(i * 100);
	WriteTimedPcap(path, offsets);
	scheduler->Realtime(false);
	auto source = SourceOver(path);
	source->Loop(false);
	scheduler->Ticker(source->MakeSchedulerTicker());
	std::atomic<int> raised{0};
	handles.push_back(source->OnNetworkEvent().Add([&](const auto&) { ++raised; }));
	std::atomic<bool> done{false};
	std::thread reader([&] {
		std::mt19937 random(7);
		auto buffer = source->Buffer();
		while (!done)
			(void)buffer->GetFrame(random() % 3000);
	});
	scheduler->Start();
	StepUntil([&] { return source->Paused(); }, 100000);
	done = true;
	reader.join();
	Finish();
	EXPECT_EQ(raised.load(), 3000);
}

} // namespace
