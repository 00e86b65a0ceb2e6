#include "AUTOSAR/Classic/SoAd/SimpleSoAdProcessorImpl.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/ExternalTools.h"
#include "Runtime/RuntimeTestSupport.h"
#include "SimpleSoAdKit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {

using namespace simplesoadtest;
using AUTOSAR::Classic::SimpleSoAdProcessor;
using AUTOSAR::Classic::SimpleSoAdProcessorImpl;
using State = TCPIP::Follower::ConnectionStateChange;
using TCPIP::IPProtocol;

struct Seen {
	std::string endpoint;
	unsigned int id;
	Bytes payload;
	bool operator==(const Seen&) const = default;
	friend void PrintTo(const Seen& seen, std::ostream* os) {
		*os << seen.endpoint << " id " << seen.id << " " << seen.payload.size() << " bytes";
	}
};

// A stream of random PDUs (ids counting up from `firstId`, payloads of 0 to `maxPayload` bytes)
// and the PDUs it holds.
std::pair<Bytes, std::vector<std::pair<unsigned int, Bytes>>> RandomStream(std::mt19937& random, std::size_t count,
                                                                           std::size_t maxPayload, unsigned int firstId = 0) {
	Bytes stream;
	std::vector<std::pair<unsigned int, Bytes>> pdus;
	for (std::size_t i = 0; i < count; ++i) {
		Bytes payload(random() % (maxPayload + 1));
		for (auto& byte : payload)
			byte = uint8_t(random());
		const unsigned int id = firstId + unsigned(i);
		auto pdu = Pdu(id, payload);
		stream.insert(stream.end(), pdu.begin(), pdu.end());
		pdus.emplace_back(id, std::move(payload));
	}
	return {stream, pdus};
}

class SimpleSoAdProcessorTest : public ::testing::Test {
protected:
	void SetUp() override {
		processor->Initialize(app.get(), "P");
		processor->Attach(follower);
		processor->StartComponent(scheduler.get(), nullptr);
		handle = processor->OnPDU.Add(
		    [this](const std::shared_ptr<const TCPIP::TCPUDPEndpoint>& endpoint, unsigned int id, const Core::BytesView& payload) {
			    std::lock_guard lock(mutex);
			    seen.push_back({endpoint->ToString(), id, payload.ToVector()});
		    });
	}
	void TearDown() override { processor->StopComponent(); }

	void Udp(const std::shared_ptr<TCPIP::TCPUDPEndpoint>& endpoint, const Bytes& bytes) {
		follower->udp(endpoint, Core::BytesView::Copy(bytes.data(), bytes.size()));
	}
	// Owned data is copied into a buffer of its own; unowned data is a bare view of `bytes`.
	void Tcp(const std::shared_ptr<TCPIP::TCPUDPEndpoint>& endpoint, const Bytes& bytes, unsigned long skipped = 0,
	         bool owned = true) {
		follower->tcp(endpoint,
		              owned ? Core::BytesView::Copy(bytes.data(), bytes.size()) : Core::BytesView(bytes.data(), bytes.size()),
		              skipped);
	}
	std::vector<Seen> Take() {
		std::lock_guard lock(mutex);
		return std::exchange(seen, {});
	}
	SimpleSoAdProcessorImpl::Usage Usage() { return static_cast<SimpleSoAdProcessorImpl&>(*processor).BufferUsage(); }

	std::shared_ptr<TCPIP::TCPUDPEndpoint> tcpAB = Endpoint(IPProtocol::TCP, "10.0.0.1", 40000, "10.0.0.2", 13400);
	std::shared_ptr<TCPIP::TCPUDPEndpoint> tcpBA = Endpoint(IPProtocol::TCP, "10.0.0.2", 13400, "10.0.0.1", 40000);
	std::shared_ptr<TCPIP::TCPUDPEndpoint> udpAB = Endpoint(IPProtocol::UDP, "10.0.0.1", 5000, "10.0.0.2", 6000);
	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	std::shared_ptr<StandInFollower> follower = std::make_shared<StandInFollower>();
	std::shared_ptr<SimpleSoAdProcessor> processor = SimpleSoAdProcessor::New();
	std::mutex mutex;
	std::vector<Seen> seen;
	Core::CallbackHandle handle;
};

TEST_F(SimpleSoAdProcessorTest, DatagramsAreCutIntoTheirPdus) {
	const std::string ab = udpAB->ToString();
	struct Case {
		std::string name;
		Bytes datagram;
		std::vector<Seen> expected;
	};
	std::vector<Case> cases{
	    {"two PDUs", Concat({Pdu(1, {0xA1, 0xA2}), Pdu(2, {0xB1})}), {{ab, 1, {0xA1, 0xA2}}, {ab, 2, {0xB1}}}},
	    {"second announces more than remains", Concat({Pdu(1, {0xA1}), {0, 0, 0, 2, 0, 0, 0, 5, 1, 2}}), {{ab, 1, {0xA1}}}},
	    {"length 0", Pdu(0xFFFFFFFF, {}), {{ab, 0xFFFFFFFF, {}}}},
	    {"length 0xFFFFFFFF", {0, 0, 0, 9, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, {}},
	};
	for (std::size_t tail = 1; tail <= 7; ++tail) {
		cases.push_back({std::to_string(tail) + " bytes alone", Bytes(tail, 0), {}});
		auto datagram = Pdu(3, {0xC1});
		datagram.resize(datagram.size() + tail, 0);
		cases.push_back({std::to_string(tail) + " bytes after a PDU", datagram, {{ab, 3, {0xC1}}}});
	}
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Udp(udpAB, c.datagram);
		EXPECT_EQ(Take(), c.expected);
	}
}

TEST_F(SimpleSoAdProcessorTest, SomeIpMessagesOfACaptureAreCut) {
	const auto path = FramesTest::SharedTestData("pcap_someip/pcpp__someip2.pcap");
	if (!path)
		GTEST_SKIP() << "the shared test data is not present";
	const auto frames = FramesTest::ReadPcap(*path);
	ASSERT_TRUE(frames && !frames->empty());
	for (const auto& frame : *frames)
		if (auto transport = TransportOf(frame))
			Udp(transport->endpoint, transport->payload);
	std::vector<std::pair<unsigned int, std::size_t>> cut;
	for (const auto& s : Take())
		cut.emplace_back(s.id, s.payload.size());
	// SOME/IP's length field counts the 8 bytes after it: the payload here.
	const std::vector<std::pair<unsigned int, std::size_t>> expected{{0x6059410C, 30}, {0x6060410D, 28}};
	EXPECT_EQ(cut, expected);
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	const auto listed = FramesTest::RunCommand(std::string(FramesTest::Tshark) + " -r " + FramesTest::Quote(path->string()) +
	                                           " -d udp.port==29180,someip -T fields -e someip.messageid -e someip.length");
	EXPECT_EQ(listed.output, "0x6059410c,0x6060410d\t30,28\n");
}

TEST_F(SimpleSoAdProcessorTest, StreamFramingDoesNotDependOnSegmentation) {
	std::mt19937 random(20261218);
	auto [stream, pdus] = RandomStream(random, 300, 300);
	std::vector<Seen> expected;
	for (const auto& [id, payload] : pdus)
		expected.push_back({tcpAB->ToString(), id, payload});
	struct Feed {
		std::string name;
		std::function<std::size_t()> nextSize;
		std::function<bool()> owned;
	};
	const std::vector<Feed> feeds{
	    {"whole", [&] { return stream.size(); }, [] { return true; }},
	    {"one byte per call, unowned", [] { return std::size_t(1); }, [] { return false; }},
	    {"one byte per call, owned", [] { return std::size_t(1); }, [] { return true; }},
	    {"random pieces, mixed", [&] { return std::size_t(random() % 700); }, [&] { return random() % 2 == 0; }},
	};
	for (const auto& feed : feeds) {
		SCOPED_TRACE(feed.name);
		for (std::size_t at = 0; at < stream.size();) {
			const std::size_t size = std::min(feed.nextSize(), stream.size() - at);
			Tcp(tcpAB, Bytes(stream.begin() + std::ptrdiff_t(at), stream.begin() + std::ptrdiff_t(at + size)), 0, feed.owned());
			at += size;
		}
		EXPECT_EQ(Take(), expected);
	}
}

TEST_F(SimpleSoAdProcessorTest, AGapStartsTheStreamAtTheNewData) {
	const auto cut = Pdu(1, Bytes(10, 0x11));
	Tcp(tcpAB, Bytes(cut.begin(), cut.begin() + 5));
	Tcp(tcpAB, Concat({Pdu(2, {0x22}), Pdu(3, {})}), 100);
	const std::string ab = tcpAB->ToString();
	EXPECT_EQ(Take(), (std::vector<Seen>{{ab, 2, {0x22}}, {ab, 3, {}}}));
	// A gap inside the bytes of a dropped oversized PDU also ends the dropping.
	testsupport::LogCapture log;
	Tcp(tcpAB, {0, 0, 0, 4, 0x7F, 0xFF, 0xFF, 0xFF});
	Tcp(tcpAB, Pdu(5, {0x55}), 7);
	EXPECT_EQ(Take(), (std::vector<Seen>{{ab, 5, {0x55}}}));
}

TEST_F(SimpleSoAdProcessorTest, TheTwoDirectionsAreFramedApart) {
	const auto ab = Concat({Pdu(1, {1, 1, 1}), Pdu(2, {2})});
	const auto ba = Concat({Pdu(7, {7, 7}), Pdu(8, {8, 8, 8, 8})});
	Tcp(tcpAB, Bytes(ab.begin(), ab.begin() + 6));
	Tcp(tcpBA, Bytes(ba.begin(), ba.begin() + 13));
	Tcp(tcpAB, Bytes(ab.begin() + 6, ab.end()));
	Tcp(tcpBA, Bytes(ba.begin() + 13, ba.end()));
	const std::string sab = tcpAB->ToString(), sba = tcpBA->ToString();
	EXPECT_EQ(Take(), (std::vector<Seen>{{sba, 7, {7, 7}}, {sab, 1, {1, 1, 1}}, {sab, 2, {2}}, {sba, 8, {8, 8, 8, 8}}}));
}

TEST_F(SimpleSoAdProcessorTest, ConnectionStateChangesEmptyOrForgetTheEndpoint) {
	const struct {
		State state;
		std::size_t endpointsAfter;
	} cases[] = {{State::Error, 0}, {State::OpenedOrDetected, 1}, {State::Closed, 0}};
	const auto pdu = Pdu(9, {1, 2, 3, 4});
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.state));
		Tcp(tcpAB, Bytes(pdu.begin(), pdu.begin() + 10));
		follower->state(tcpAB, c.state);
		EXPECT_EQ(Usage().endpoints, c.endpointsAfter);
		// The rest of the cut PDU is read as the start of a header; the next whole PDU follows it.
		Tcp(tcpAB, Bytes(pdu.begin() + 10, pdu.end()));
		follower->state(tcpAB, State::OpenedOrDetected);
		Tcp(tcpAB, pdu);
		EXPECT_EQ(Take(), (std::vector<Seen>{{tcpAB->ToString(), 9, {1, 2, 3, 4}}}));
		follower->state(tcpAB, State::Closed);
	}
	// A change for an endpoint without bytes makes no entry.
	follower->state(tcpBA, State::OpenedOrDetected);
	EXPECT_EQ(Usage().endpoints, 0u);
}

// Per direction, the (payload type, length) pairs of the DoIP messages in a capture.
using DoipSequences = std::map<std::string, std::vector<std::pair<unsigned int, std::size_t>>>;

TEST_F(SimpleSoAdProcessorTest, DoipMessagesOfACaptureAreCutPerDirection) {
	const auto path = FramesTest::SharedTestData("pcap_doip_uds/scapy__doip.pcap");
	if (!path)
		GTEST_SKIP() << "the shared test data is not present";
	const auto frames = FramesTest::ReadPcap(*path);
	ASSERT_TRUE(frames && !frames->empty());
	for (const auto& frame : *frames) {
		auto transport = TransportOf(frame);
		if (!transport || transport->payload.empty())
			continue;
		if (transport->endpoint->Proto == IPProtocol::TCP)
			Tcp(transport->endpoint, transport->payload);
		else
			Udp(transport->endpoint, transport->payload);
	}
	DoipSequences cut;
	for (const auto& s : Take())
		cut[s.endpoint].emplace_back(s.id & 0xFFFF, s.payload.size()); // the id's low half is the payload type
	const auto announcements = cut["169.254.117.238:13400 => 169.254.255.255:13400"];
	ASSERT_FALSE(announcements.empty());
	EXPECT_EQ(announcements.front(), (std::pair<unsigned int, std::size_t>{0x0004, 32}));
	if (auto missing = FramesTest::TsharkMissing())
		GTEST_SKIP() << *missing;
	const auto listed = FramesTest::RunCommand(
	    std::string(FramesTest::Tshark) + " -r " + FramesTest::Quote(path->string()) +
	    " -Y doip -T fields -e ip.src -e tcp.srcport -e udp.srcport -e ip.dst -e tcp.dstport -e udp.dstport"
	    " -e doip.type -e doip.length");
	DoipSequences listedCut;
	std::istringstream lines(listed.output);
	for (std::string line; std::getline(lines, line);) {
		std::vector<std::string> fields;
		std::istringstream columns(line);
		for (std::string field; std::getline(columns, field, '\t');)
			fields.push_back(field);
		ASSERT_EQ(fields.size(), 8u) << line;
		const std::string key = fields[0] + ":" + fields[1] + fields[2] + " => " + fields[3] + ":" + fields[4] + fields[5];
		std::istringstream types(fields[6]), lengths(fields[7]);
		for (std::string type, length; std::getline(types, type, ',') && std::getline(lengths, length, ',');)
			listedCut[key].emplace_back(std::stoul(type, nullptr, 16), std::stoul(length));
	}
	EXPECT_EQ(cut, listedCut);
}

TEST_F(SimpleSoAdProcessorTest, AnOversizedPduIsDroppedWithOneWarningAndTheStreamGoesOn) {
	testsupport::LogCapture log;
	const Bytes chunk(256 * 1024, 0x5A);
	struct Case {
		std::string name;
		uint32_t length;
		std::size_t chunks; // of the PDU's payload to send before the tail and the next PDU
		std::size_t tail;
		std::vector<Seen> expected;
	};
	const std::string ab = tcpAB->ToString();
	// A PDU just over the bound ends where its header says: the next PDU is read after it.
	constexpr uint32_t justOver = uint32_t(SimpleSoAdProcessor::MaxBufferedBytes - 7);
	const std::vector<Case> cases{
	    {"0xFFFFFFFF", 0xFFFFFFFF, 64, 7, {}},
	    {"one byte over the bound", justOver, 3, justOver - 3 * chunk.size(), {{ab, 6, {6}}}},
	};
	for (const bool owned : {true, false}) {
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name + (owned ? ", owned" : ", unowned"));
			log.Clear();
			Tcp(tcpAB, Concat({Pdu(5, {5}), {0, 0, 0, 1}}), 0, owned);
			Tcp(tcpAB, {uint8_t(c.length >> 24), uint8_t(c.length >> 16), uint8_t(c.length >> 8), uint8_t(c.length)}, 0,
			    owned);
			std::size_t peak = 0;
			for (std::size_t i = 0; i < c.chunks; ++i) {
				Tcp(tcpAB, chunk, 0, owned);
				peak = std::max(peak, Usage().bytes);
			}
			// The rest of the announced PDU, then one more.
			Tcp(tcpAB, Concat({Bytes(c.tail, 0x5A), Pdu(6, {6})}), 0, owned);
			auto expected = c.expected;
			expected.insert(expected.begin(), Seen{ab, 5, {5}});
			EXPECT_EQ(Take(), expected);
			EXPECT_LE(peak, 64u * 1024) << "the dropped bytes are not kept";
			const auto warnings = log.Tagged("SimpleSoAdProcessor");
			ASSERT_EQ(warnings.size(), 1u);
			EXPECT_EQ(warnings[0].level, Core::Logger::Level::Warning);
			EXPECT_NE(warnings[0].message.find(std::to_string(c.length)), std::string::npos) << warnings[0].message;
			follower->state(tcpAB, State::Closed);
		}
	}
}

TEST_F(SimpleSoAdProcessorTest, EndpointsAreBounded) {
	testsupport::LogCapture log;
	const Bytes partial{0, 0, 0, 1, 0, 0};
	std::size_t peak = 0;
	for (uint32_t i = 0; i < 100000; ++i) {
		auto endpoint = Endpoint(IPProtocol::TCP, "10.0.0.1", uint16_t(i), "10.0.0.2", uint16_t(i >> 16));
		Tcp(endpoint, partial);
		peak = std::max(peak, Usage().endpoints);
		follower->state(endpoint, i % 2 ? State::Closed : State::Error);
	}
	EXPECT_EQ(peak, 1u);
	EXPECT_EQ(Usage().endpoints, 0u);

	auto nth = [](uint32_t i) { return Endpoint(IPProtocol::TCP, "10.0.1.1", uint16_t(i), "10.0.1.2", uint16_t(1 + (i >> 16))); };
	const uint32_t bound = SimpleSoAdProcessor::MaxEndpoints;
	for (uint32_t i = 0; i < bound + 10; ++i)
		Tcp(nth(i), partial);
	EXPECT_EQ(Usage().endpoints, bound);
	EXPECT_EQ(log.Tagged("SimpleSoAdProcessor").size(), 1u);
	// An endpoint over the bound is not framed; once one closes, a new one is.
	Tcp(nth(bound + 1), Pdu(1, {}));
	EXPECT_TRUE(Take().empty());
	follower->state(nth(0), State::Closed);
	Tcp(nth(bound + 1), Pdu(2, {}));
	EXPECT_EQ(Take(), (std::vector<Seen>{{nth(bound + 1)->ToString(), 2, {}}}));
}

TEST_F(SimpleSoAdProcessorTest, KeptPayloadViewsReadTheirOwnBytes) {
	std::vector<std::pair<unsigned int, Core::BytesView>> kept;
	auto keep = processor->OnPDU.Add(
	    [&](const std::shared_ptr<const TCPIP::TCPUDPEndpoint>&, unsigned int id, const Core::BytesView& payload) {
		    kept.emplace_back(id, payload);
	    });
	{
		// The caller's buffer is reused for every receive, and freed at the end.
		auto buffer = std::make_unique<Bytes>();
		for (unsigned int i = 0; i < 3; ++i) {
			*buffer = Concat({Pdu(i, Bytes(5, uint8_t(i))), Pdu(10 + i, Bytes(3, uint8_t(10 + i)))});
			follower->udp(udpAB, Core::BytesView(buffer->data(), buffer->size()));
			for (std::size_t at = 0; at < buffer->size(); at += 4)
				follower->tcp(tcpAB, Core::BytesView(buffer->data() + at, std::min<std::size_t>(4, buffer->size() - at)), 0);
			std::fill(buffer->begin(), buffer->end(), 0xEE);
		}
	}
	ASSERT_EQ(kept.size(), 12u);
	for (const auto& [id, payload] : kept)
		EXPECT_EQ(payload.ToVector(), Bytes(id < 10 ? 5 : 3, uint8_t(id))) << id;
}

TEST_F(SimpleSoAdProcessorTest, HandlersOfStreamPdusMayAttachDetachAndFeedAgain) {
	bool detached = false;
	auto reentrant = processor->OnPDU.Add(
	    [&](const std::shared_ptr<const TCPIP::TCPUDPEndpoint>&, unsigned int id, const Core::BytesView&) {
		    if (id == 1) // more data of the same stream, from inside the raise
			    Tcp(tcpAB, Pdu(3, {3}));
		    if (id == 3) {
			    processor->Attach(follower); // re-subscribes at once
			    processor->Detach();
			    detached = true;
		    }
	    });
	Tcp(tcpAB, Concat({Pdu(1, {1}), Pdu(2, {2})}));
	ASSERT_TRUE(detached);
	const std::string ab = tcpAB->ToString();
	EXPECT_EQ(Take(), (std::vector<Seen>{{ab, 1, {1}}, {ab, 2, {2}}, {ab, 3, {3}}}));
	Tcp(tcpAB, Pdu(4, {4}));
	EXPECT_TRUE(Take().empty()) << "detached";
}

TEST_F(SimpleSoAdProcessorTest, FollowerThreadsFrameSeveralEndpointsAtOnce) {
	constexpr int Threads = 2, EndpointsPerThread = 4;
	constexpr std::size_t Pdus = 300;
	auto run = [&](int t) {
		std::mt19937 random{unsigned(t)};
		std::vector<std::shared_ptr<TCPIP::TCPUDPEndpoint>> endpoints;
		std::vector<Bytes> streams;
		for (int e = 0; e < EndpointsPerThread; ++e) {
			endpoints.push_back(Endpoint(IPProtocol::TCP, "10.0.2." + std::to_string(t), uint16_t(e), "10.0.2.9", 13400));
			streams.push_back(RandomStream(random, Pdus, 40).first);
		}
		std::vector<std::size_t> at(EndpointsPerThread, 0);
		for (bool more = true; more;) {
			more = false;
			for (int e = 0; e < EndpointsPerThread; ++e) {
				const std::size_t size = std::min<std::size_t>(random() % 64, streams[e].size() - at[e]);
				Tcp(endpoints[e], Bytes(streams[e].begin() + std::ptrdiff_t(at[e]), streams[e].begin() + std::ptrdiff_t(at[e] + size)));
				at[e] += size;
				more |= at[e] < streams[e].size();
			}
			Udp(udpAB, Pdu(0xFFFF, {1}));
		}
		for (const auto& endpoint : endpoints)
			follower->state(endpoint, State::Closed);
	};
	std::vector<std::thread> threads;
	for (int t = 0; t < Threads; ++t)
		threads.emplace_back(run, t);
	for (auto& thread : threads)
		thread.join();
	std::map<std::string, std::vector<unsigned int>> ids;
	for (const auto& s : Take())
		if (s.id != 0xFFFF)
			ids[s.endpoint].push_back(s.id);
	ASSERT_EQ(ids.size(), std::size_t(Threads * EndpointsPerThread));
	std::vector<unsigned int> inOrder(Pdus);
	for (std::size_t i = 0; i < Pdus; ++i)
		inOrder[i] = unsigned(i);
	for (const auto& [endpoint, sequence] : ids)
		EXPECT_EQ(sequence, inOrder) << endpoint;
	EXPECT_EQ(Usage().endpoints, 0u);
}

TEST(SimpleSoAdProcessorLifecycle, HandlersAreRegisteredOnlyWhileStarted) {
	auto first = std::make_shared<StandInFollower>();
	auto second = std::make_shared<StandInFollower>();
	auto endpoint = Endpoint(IPProtocol::UDP, "10.0.0.1", 1, "10.0.0.2", 2);
	auto app = TestSupport::TestApplication::New();
	auto scheduler = TestSupport::TestScheduler::New();
	auto processor = SimpleSoAdProcessor::New();
	processor->Initialize(app.get(), "P");
	std::vector<unsigned int> ids;
	auto handle = processor->OnPDU.Add(
	    [&](const std::shared_ptr<const TCPIP::TCPUDPEndpoint>&, unsigned int id, const Core::BytesView&) { ids.push_back(id); });
	unsigned int next = 0;
	// Sends one datagram through each follower; returns the ids raised.
	auto probe = [&] {
		ids.clear();
		for (auto* f : {first.get(), second.get()}) {
			const auto pdu = Pdu(next++, {});
			if (!f)
				continue;
			f->udp(endpoint, Core::BytesView::Copy(pdu.data(), pdu.size()));
		}
		return ids;
	};
	using Ids = std::vector<unsigned int>;
	processor->Attach(first);
	EXPECT_EQ(probe(), Ids{}) << "attached, not started";
	processor->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(probe(), Ids{2});
	processor->Attach(second);
	EXPECT_EQ(probe(), Ids{5}) << "the new follower replaces the old";
	processor->Detach();
	EXPECT_EQ(probe(), Ids{});
	processor->StopComponent();
	processor->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(probe(), Ids{9}) << "a restart subscribes to the attached follower again";
	processor->StopComponent();
	EXPECT_EQ(probe(), Ids{});
	second.reset();
	processor->StartComponent(scheduler.get(), nullptr);
	EXPECT_EQ(probe(), Ids{}) << "a follower that is gone is no source";
	processor->StopComponent();
}

} // namespace
