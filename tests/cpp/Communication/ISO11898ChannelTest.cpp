// ISO 11898-1 interfaces that sit directly on a CAN channel: two of them make a bus.

#include "CANBusSupport.h"

#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Runtime/Scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace CANBus;
using namespace Communication::ISO11898;
using namespace std::chrono_literals;

struct Indication {
	uint32_t id;
	FrameFormats format;
	uint8_t dlc;
	std::vector<uint8_t> data;
	bool operator==(const Indication&) const = default;
};
struct Confirmation {
	uint32_t id;
	TransferStatuses status;
	bool operator==(const Confirmation&) const = default;
};

// Records what an interface reports; Wait blocks until n confirmations arrived.
struct Node {
	explicit Node(std::shared_ptr<ISO11898_1Interface> i) : iface(std::move(i)) {
		handles.push_back(iface->L_Data_Indication.Add(
		    [this](uint32_t id, FrameFormats format, uint8_t dlc, const Core::BytesView& data) {
			    std::lock_guard lock(mutex);
			    indications.push_back({id, format, dlc, std::vector<uint8_t>(data.begin(), data.end())});
		    }));
		handles.push_back(iface->L_Data_Confirm.Add([this](uint32_t id, TransferStatuses status) {
			{
				std::lock_guard lock(mutex);
				confirmations.push_back({id, status});
			}
			changed.notify_all();
		}));
	}
	bool WaitConfirmations(std::size_t n) {
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, 60s, [&] { return confirmations.size() >= n; });
	}
	std::vector<Indication> Indications() {
		std::lock_guard lock(mutex);
		return indications;
	}
	std::vector<Confirmation> Confirmations() {
		std::lock_guard lock(mutex);
		return confirmations;
	}

	std::shared_ptr<ISO11898_1Interface> iface;
	std::vector<Core::CallbackHandle> handles;
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<Indication> indications;
	std::vector<Confirmation> confirmations;
};

const std::vector<uint8_t> kData{1, 2, 3, 4, 5, 6, 7, 8};

TEST(ISO11898Types, FrameFormats) {
	EXPECT_EQ(MakeFrameFormat(false, false), FrameFormats::ClassicalBase);
	EXPECT_EQ(MakeFrameFormat(false, true), FrameFormats::ClassicalExtended);
	EXPECT_EQ(MakeFrameFormat(true, false), FrameFormats::FDBase);
	EXPECT_EQ(MakeFrameFormat(true, true), FrameFormats::FDExtended);
	for (uint32_t f = 0; f < 4; ++f) {
		auto format = static_cast<FrameFormats>(f);
		EXPECT_EQ(MakeFrameFormat(FrameFormatIsCANFD(format), FrameFormatIsExtended(format)), format);
	}
	for (auto other : {4u, 0xFFFFFFFFu}) {
		EXPECT_FALSE(FrameFormatIsCANFD(static_cast<FrameFormats>(other)));
		EXPECT_FALSE(FrameFormatIsExtended(static_cast<FrameFormats>(other)));
	}
	EXPECT_EQ(static_cast<int>(TransferStatuses::Aborted), 2);
}

using ISO11898ChannelTest = BusFixture;

TEST_F(ISO11898ChannelTest, TwoInterfacesMakeABus) {
	auto channel = StartedChannel();
	Node a(channel->NewISO11898_1Interface());
	a.iface->L_Data_Request(0x123, FrameFormats::ClassicalBase, 8, Core::BytesView(kData.data(), kData.size()));
	EXPECT_EQ(a.Confirmations(), (std::vector<Confirmation>{{0x123, TransferStatuses::Aborted}}));

	Node b(channel->NewISO11898_1Interface());
	EXPECT_EQ(channel->Connectors().size(), 2u);
	a.iface->L_Data_Request(0x123, FrameFormats::ClassicalBase, 8, Core::BytesView(kData.data(), kData.size()));
	EXPECT_EQ(b.Indications(), (std::vector<Indication>{{0x123, FrameFormats::ClassicalBase, 8, kData}}));
	EXPECT_EQ(b.Confirmations(), (std::vector<Confirmation>{{0x123, TransferStatuses::Complete}}));
	EXPECT_EQ(a.Confirmations().back(), (Confirmation{0x123, TransferStatuses::Complete}));
	EXPECT_TRUE(a.Indications().empty());

	b.iface->L_Data_Request(0x1ABCDEF0, FrameFormats::FDExtended, 15, Core::BytesView(kData.data(), kData.size()));
	ASSERT_EQ(a.Indications().size(), 1u);
	EXPECT_EQ(a.Indications()[0].format, FrameFormats::FDExtended);
	EXPECT_EQ(a.Indications()[0].id, 0x1ABCDEF0u);
	EXPECT_EQ(a.Indications()[0].data.size(), 64u);
	auto last = Frames::InterfaceCast<Frames::CANConfirmation>(channel->LastEvent());
	ASSERT_TRUE(last);
	EXPECT_TRUE(last->CANFrame()->IsExtended());
	EXPECT_TRUE(last->CANFrame()->IsCANFD());

	// A freed interface's connector leaves the channel.
	b.iface.reset();
	b.handles.clear();
	EXPECT_EQ(channel->Connectors().size(), 1u);
	a.iface->L_Data_Request(0x7, FrameFormats::ClassicalBase, 0, Core::BytesView());
	EXPECT_EQ(a.Confirmations().back(), (Confirmation{0x7, TransferStatuses::Aborted}));
}

TEST_F(ISO11898ChannelTest, AnInterfaceFreedInItsOwnHandler) {
	auto channel = StartedChannel();
	Node a(channel->NewISO11898_1Interface());
	auto b = channel->NewISO11898_1Interface();
	auto handle = b->L_Data_Indication.Add([&b](uint32_t, FrameFormats, uint8_t, const Core::BytesView&) { b.reset(); });
	a.iface->L_Data_Request(0x10, FrameFormats::ClassicalBase, 1, Core::BytesView(kData.data(), 1));
	EXPECT_EQ(b, nullptr);
	EXPECT_EQ(channel->Connectors().size(), 1u);
	// The frame had been received before its receiver went.
	EXPECT_EQ(a.Confirmations(), (std::vector<Confirmation>{{0x10, TransferStatuses::Complete}}));
}

class ISO11898QueuedTest : public BusFixture {
protected:
	void SetUp() override { realScheduler->Initialize(app.get(), "Scheduler"); }
	void TearDown() override { realScheduler->Stop(); }
	std::shared_ptr<Runtime::Scheduler> realScheduler = Runtime::Scheduler::New();
};

TEST_F(ISO11898QueuedTest, QueuedModeAndASchedulerRestart) {
	for (bool offload : {true, false}) {
		SCOPED_TRACE(offload ? "queued" : "direct");
		auto channel = MakeChannel(offload ? "Queued" : "Direct", offload);
		realScheduler->AddComponent(channel);
		Node a(channel->NewISO11898_1Interface());
		Node b(channel->NewISO11898_1Interface());
		for (int run = 0; run < 2; ++run) {
			SCOPED_TRACE(run);
			realScheduler->Start();
			a.iface->L_Data_Request(0x123, FrameFormats::ClassicalBase, 8, Core::BytesView(kData.data(), kData.size()));
			ASSERT_TRUE(a.WaitConfirmations(run + 1));
			ASSERT_TRUE(b.WaitConfirmations(run + 1));
			EXPECT_EQ(a.Confirmations().back(), (Confirmation{0x123, TransferStatuses::Complete}));
			EXPECT_EQ(b.Indications().size(), static_cast<std::size_t>(run + 1));
			realScheduler->Stop();
		}
		realScheduler->RemoveComponent(channel);
	}
}

} // namespace
