// Real captures through the real chain: the dissector processor with the built-in Ethernet
// descriptions, the IPv4, IPv6, TCP and UDP followers and IP discovery, arranged as an Ethernet
// controller's stack arranges them. Each TCP stream's delivered bytes equal tshark's
// "follow,tcp,raw" and the conversations equal tshark's "conv,tcp" and "conv,udp"; then every
// frame cut at every length and mutated at random crashes nothing and keeps every bound.

#include "Communication/Processors/DissectorProcessorSupport.h"
#include "Dissector/BuiltinDescriptionSupport.h"
#include "support/LogCapture.h"

#include "TCPIP/IPDatagramPoint.h"
#include "TCPIP/IPDiscoveryProcessor.h"
#include "TCPIP/IPv4Follower.h"
#include "TCPIP/IPv6Follower.h"
#include "TCPIP/TCPFollower.h"
#include "TCPIP/TCPUDPEndpoint.h"
#include "TCPIP/UDPFollower.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

// The chain's filter of its dissector: received data-link points only.
bool ReceivedFrames(const std::shared_ptr<Runtime::Point>& point) {
	return point->PointDirection() == Runtime::Point::Direction::Receive &&
	       point->Level().primary == Runtime::PointLevel::DataLinkPDU;
}

using namespace processortest;
using Bytes = std::vector<uint8_t>;

// The processors of an Ethernet controller's stack: the dissector, then the taggers, then the
// others in order; every point a processor makes is distributed the same way.
struct Chain {
	explicit Chain(Core::Application& app, Runtime::Scheduler& scheduler) {
		dissector = MakeProcessor(app, EthernetConfig());
		dissector->AcceptanceFilter(ReceivedFrames);
		dissector->InitializeEnvironment(&scheduler, nullptr);
		discovery->Initialize(&app, "Eth1 IP Discovery Processor");
		ordered = {dissector.get(), ipv4.get(), ipv6.get(), tcp.get(), udp.get()};
		for (auto* p : std::initializer_list<Communication::PointProcessor*>{ipv4.get(), ipv6.get(), tcp.get(), udp.get()})
			handles.push_back(p->OnPoint().Add([this](Consuming point) { Distribute(point); }));
		handles.push_back(tcp->OnData.Add([this](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& e,
		                                         const Core::BytesView& b, unsigned long) {
			auto& stream = streams[e->ToString()];
			stream.insert(stream.end(), b.begin(), b.end());
		}));
		handles.push_back(tcp->OnConnectionStateChanged.Add(
		    [this](const std::shared_ptr<TCPIP::TCPUDPEndpoint>& e, TCPIP::Follower::ConnectionStateChange) {
			    tcpConversations.insert(Pair(e->ToString()));
		    }));
	}

	void Distribute(const Consuming& point) {
		discovery->SubmitPoint(point);
		for (auto* p : ordered)
			p->SubmitPoint(point);
		if (auto* d = dynamic_cast<TCPIP::IPDatagramPoint*>(point.Point().get()); d && !d->IsRoutingLayer() &&
		                                                                         d->GetHeader().size() == 8) {
			auto text = [&](const char* address, const char* port) {
				auto a = d->GetAttribute(Core::Tag(address));
				auto p = d->GetAttribute(Core::Tag(port));
				return a.GetIPAddress()->ToString() + ":" + p.GetNumeric()->ToString();
			};
			udpConversations.insert(Pair(text("ip.src", "ip.srcport") + " => " + text("ip.dst", "ip.dstport")));
		}
		if (point->Traceable())
			traced.insert(point->Traceable()->ID());
	}

	// "[a]:p" as tshark's conversations write it: "a:p".
	static std::string Plain(std::string text) {
		std::erase(text, '[');
		std::erase(text, ']');
		return text;
	}
	static std::set<std::string> Pair(const std::string& endpoint) {
		auto plain = Plain(endpoint);
		auto arrow = plain.find(" => ");
		return {plain.substr(0, arrow), plain.substr(arrow + 4)};
	}

	std::shared_ptr<DissectorProcessorImpl> dissector;
	std::shared_ptr<TCPIP::IPv4Follower> ipv4 = TCPIP::IPv4Follower::New();
	std::shared_ptr<TCPIP::IPv6Follower> ipv6 = TCPIP::IPv6Follower::New();
	std::shared_ptr<TCPIP::TCPFollower> tcp = TCPIP::TCPFollower::New();
	std::shared_ptr<TCPIP::UDPFollower> udp = TCPIP::UDPFollower::New();
	std::shared_ptr<TCPIP::IPDiscoveryProcessor> discovery = TCPIP::IPDiscoveryProcessor::New();
	std::vector<Communication::PointProcessor*> ordered;
	std::vector<Core::CallbackHandle> handles;
	std::map<std::string, Bytes> streams;
	std::set<std::set<std::string>> tcpConversations, udpConversations;
	std::set<std::string> traced;
};

// The records of a capture, converting pcapng to pcap with editcap.
std::vector<Bytes> Records(const std::filesystem::path& capture) {
	if (capture.extension() != ".pcapng")
		return dissectortest::EthernetPcapRecords(capture);
	auto converted = std::filesystem::temp_directory_path() / ("tarqo-chain-" + std::to_string(::getpid()) + ".pcap");
	dissectortest::CommandOutput("/usr/bin/editcap -F pcap '" + capture.string() + "' '" + converted.string() + "'");
	auto records = dissectortest::EthernetPcapRecords(converted);
	std::filesystem::remove(converted);
	return records;
}

Bytes FromHex(const std::string& hex) {
	Bytes out;
	for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
		out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
	return out;
}

// tshark's streams: "node0 => node1" and "node1 => node0" to their bytes (directions without
// data left out).
std::map<std::string, Bytes> TsharkStreams(const std::filesystem::path& capture) {
	std::map<std::string, Bytes> out;
	std::set<std::string> ids;
	std::istringstream list(dissectortest::CommandOutput("/usr/bin/tshark -n -r '" + capture.string() +
	                                                     "' -T fields -e tcp.stream 2>/dev/null"));
	for (std::string line; std::getline(list, line);)
		if (!line.empty())
			ids.insert(line);
	for (const auto& id : ids) {
		std::istringstream text(dissectortest::CommandOutput("/usr/bin/tshark -n -r '" + capture.string() +
		                                                     "' -q -z follow,tcp,raw," + id + " 2>/dev/null"));
		std::string node0, node1;
		for (std::string line; std::getline(text, line);) {
			if (line.rfind("Node 0: ", 0) == 0)
				node0 = line.substr(8);
			else if (line.rfind("Node 1: ", 0) == 0)
				node1 = line.substr(8);
			else if (!node1.empty() && !line.empty() && line[0] != '=') {
				bool back = line[0] == '\t';
				auto bytes = FromHex(back ? line.substr(1) : line);
				auto& stream = out[back ? node1 + " => " + node0 : node0 + " => " + node1];
				stream.insert(stream.end(), bytes.begin(), bytes.end());
			}
		}
	}
	return out;
}

// tshark's conversations of one protocol as pairs of "address:port".
std::set<std::set<std::string>> TsharkConversations(const std::filesystem::path& capture, const std::string& protocol) {
	std::set<std::set<std::string>> out;
	std::istringstream text(dissectortest::CommandOutput("/usr/bin/tshark -n -r '" + capture.string() + "' -q -z conv," +
	                                                     protocol + " 2>/dev/null"));
	for (std::string line; std::getline(text, line);) {
		auto arrow = line.find(" <-> ");
		if (arrow == std::string::npos)
			continue;
		std::istringstream left(line.substr(0, arrow)), right(line.substr(arrow + 5));
		std::string first, second;
		left >> first;
		right >> second;
		out.insert({first, second});
	}
	return out;
}

class ChainTrafficTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		UseStagedBuiltins();
		app = NewApplication();
	}
	static void TearDownTestSuite() { app.reset(); }

	static inline std::shared_ptr<Core::Application> app;
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
	const std::vector<std::string> captures{"pcap_doip_uds/scapy__doip.pcap", "pcap_doip_uds/pcpp__doipPackets.pcapng",
	                                        "pcap_someip/pcpp__someip.pcap"};
};

TEST_F(ChainTrafficTest, StreamsAndConversationsAgreeWithTshark) {
	if (!dissectortest::HaveTshark() || !std::filesystem::exists("/usr/bin/editcap"))
		GTEST_SKIP() << "tshark and editcap are not installed";
	if (dissectortest::TestData().empty())
		GTEST_SKIP() << "the shared captures are not beside the source tree (TARQO_SOURCE_DIR)";
	testsupport::LogCapture quiet;
	for (const auto& name : captures) {
		SCOPED_TRACE(name);
		const auto capture = dissectortest::TestData() / name;
		Chain chain(*app, *scheduler);
		auto records = Records(capture);
		ASSERT_FALSE(records.empty());
		for (auto& record : records)
			chain.Distribute(EthernetPoint(record));
		EXPECT_EQ(chain.streams, TsharkStreams(capture));
		auto tcp = TsharkConversations(capture, "tcp"), udp = TsharkConversations(capture, "udp");
		EXPECT_EQ(chain.tcpConversations, tcp);
		EXPECT_EQ(chain.udpConversations, udp);
		EXPECT_FALSE(chain.traced.empty());
	}
}

TEST_F(ChainTrafficTest, CutAndMutatedFramesCrashNothing) {
	if (dissectortest::TestData().empty())
		GTEST_SKIP() << "the shared captures are not beside the source tree (TARQO_SOURCE_DIR)";
	testsupport::LogCapture quiet;
	Chain chain(*app, *scheduler);
	std::mt19937 random(66);
	std::size_t frames = 0;
	for (const auto& name : captures) {
		if (name.ends_with(".pcapng") && !std::filesystem::exists("/usr/bin/editcap"))
			continue;
		for (const auto& record : Records(dissectortest::TestData() / name)) {
			for (std::size_t length = 0; length <= record.size(); ++length) {
				Bytes cut(record.begin(), record.begin() + length);
				chain.Distribute(EthernetPoint(cut));
				if (!cut.empty()) {
					for (int flips = 0; flips < 4; ++flips)
						cut[random() % cut.size()] = static_cast<uint8_t>(random());
					chain.Distribute(EthernetPoint(cut));
				}
				frames += 2;
			}
		}
	}
	EXPECT_GT(frames, 1000u);
	for (auto& line : quiet.Lines())
		EXPECT_NE(line.level, Core::Logger::Level::Error) << line.message;
}

} // namespace
