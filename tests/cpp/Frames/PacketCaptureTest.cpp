// Live capture on a host interface, always inside a network namespace of the test's own: a veth
// pair v0/v1 (IPv6 off, so the kernel sends nothing by itself); the source captures on v0 and the
// test sends and listens on v1 with raw packet sockets (and tshark). Skipped, with the missing
// privilege named, where no namespace or veth pair can be made.

#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Frames/BasicCANFrame.h"
#include "Frames/Confirmation.h"
#include "Frames/ExternalTools.h"
#include "Frames/FramesTestSupport.h"
#include "Frames/ModuleImpl.h"
#include "Frames/PCAPDriver.h"
#include "Frames/PCAPSource.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <thread>

using namespace FramesTest;
using namespace std::chrono_literals;
using Frames::Source;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr const char* NoPrivilege = "live capture needs root (CAP_NET_ADMIN, CAP_NET_RAW) to create a network namespace with a veth pair";

// A raw packet socket on one interface of the current namespace.
class RawSocket {
public:
	explicit RawSocket(const std::string& interface) {
		fd = ::socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
		sockaddr_ll address{};
		address.sll_family = AF_PACKET;
		address.sll_protocol = htons(ETH_P_ALL);
		address.sll_ifindex = static_cast<int>(if_nametoindex(interface.c_str()));
		if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
			throw std::runtime_error("raw socket on " + interface + ": " + std::strerror(errno));
	}
	~RawSocket() { ::close(fd); }
	bool Send(const std::vector<uint8_t>& frame) const { return ::send(fd, frame.data(), frame.size(), 0) == static_cast<ssize_t>(frame.size()); }

private:
	int fd = -1;
};

std::string MacOf(const std::string& interface) {
	int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
	ifreq request{};
	std::strncpy(request.ifr_name, interface.c_str(), IFNAMSIZ - 1);
	const bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFHWADDR, &request) == 0;
	::close(fd);
	if (!ok)
		return "";
	char text[18];
	auto* b = reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data);
	std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
	return text;
}

// A broadcast frame of the size (at least 14 bytes) with a tag in its payload.
std::vector<uint8_t> TestFrame(std::size_t size, uint32_t tag) {
	std::vector<uint8_t> frame(std::max<std::size_t>(size, 14), 0);
	std::fill(frame.begin(), frame.begin() + 6, 0xFF);
	const uint8_t source[6] = {0x02, 0, 0, 0, 0, 0x11};
	std::copy(source, source + 6, frame.begin() + 6);
	frame[12] = 0x88; // local experimental EtherType 0x88B5
	frame[13] = 0xB5;
	for (std::size_t i = 14; i < frame.size(); ++i)
		frame[i] = static_cast<uint8_t>(tag >> (8 * (i % 4)));
	return frame;
}

// Everything a driver raised, for waiting on from the test thread.
class Recorder {
public:
	void Attach(Frames::Driver& driver) {
		handle = driver.OnEvent().Add([this](const std::shared_ptr<Frames::NetworkEvent>& event) {
			std::lock_guard lock(mutex);
			events.push_back(event);
			changed.notify_all();
		});
	}
	// Waits (at most `limit`) until the predicate holds over the events.
	bool WaitFor(const std::function<bool(const std::vector<std::shared_ptr<Frames::NetworkEvent>>&)>& done,
	             std::chrono::milliseconds limit = 10s) {
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, limit, [&] { return done(events); });
	}
	std::vector<std::shared_ptr<Frames::NetworkEvent>> Events() {
		std::lock_guard lock(mutex);
		return events;
	}

	Core::CallbackHandle handle;

private:
	std::mutex mutex;
	std::condition_variable changed;
	std::vector<std::shared_ptr<Frames::NetworkEvent>> events;
};

std::vector<std::shared_ptr<Frames::EthernetConfirmation>> Confirmations(const std::vector<std::shared_ptr<Frames::NetworkEvent>>& events) {
	std::vector<std::shared_ptr<Frames::EthernetConfirmation>> out;
	for (const auto& event : events)
		if (auto confirmation = Frames::InterfaceCast<Frames::EthernetConfirmation>(event))
			out.push_back(confirmation);
	return out;
}
std::vector<std::vector<uint8_t>> ReceivedBytes(const std::vector<std::shared_ptr<Frames::NetworkEvent>>& events) {
	std::vector<std::vector<uint8_t>> out;
	for (const auto& event : events)
		if (auto frame = Frames::InterfaceCast<Frames::EthernetFrame>(event))
			out.push_back(frame->Data().ToVector());
	return out;
}

class LiveCapture : public ::testing::Test {
protected:
	void SetUp() override {
		original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
		if (original < 0 || ::unshare(CLONE_NEWNET) != 0)
			GTEST_SKIP() << NoPrivilege;
		inNamespace = true;
		const auto setup = RunCommand(
		    "ip link add v0 type veth peer name v1 && "
		    "for i in v0 v1; do echo 1 > /proc/sys/net/ipv6/conf/$i/disable_ipv6; ip link set $i addrgenmode none; "
		    "ip link set $i mtu 65535 2>/dev/null || true; ip link set $i up; done 2>&1");
		if (setup.status != 0)
			GTEST_SKIP() << NoPrivilege << " (" << setup.output << ")";
		app = Core::Application::New();
		app->Initialize(false, "");
		module = std::dynamic_pointer_cast<Frames::ModuleImpl>(app->GetModuleManager()->GetModule("Frames"));
		ASSERT_TRUE(module);
		mac = MacOf("v0");
	}
	void TearDown() override {
		module.reset();
		if (app)
			app->Free();
		// Back to the namespace the test began in; the test's own ends with its last user.
		if (inNamespace)
			::setns(original, CLONE_NEWNET);
		if (original >= 0)
			::close(original);
	}

	// The packet-capture source over v0, found by its hardware address.
	std::shared_ptr<Source> V0() {
		auto found = module->FindSourceByDescription("pcap " + mac);
		if (found.size() != 1)
			throw std::runtime_error("v0 not found");
		return found[0];
	}

	int original = -1;
	bool inNamespace = false;
	std::shared_ptr<Core::Application> app;
	std::shared_ptr<Frames::ModuleImpl> module;
	std::string mac;
};

TEST_F(LiveCapture, FindsInterfacesAndRefusesUnknownOnes) {
	Frames::PCAPSourceFinder::ForgetDiscovered();
	bool listed = false;
	for (const auto& source : module->DiscoverAllSources())
		if (source->TypeString() == "v0") {
			listed = true;
			EXPECT_EQ(source->UniqueIdentifierString(), mac);
			EXPECT_EQ(source->Description(), "pcap " + mac);
		}
	EXPECT_TRUE(listed);

	std::string upper = mac;
	for (auto& c : upper)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	auto found = module->FindSourceByDescription("pcap " + upper);
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found[0]->ID(), "v0");
	EXPECT_EQ(found[0]->SourceState(), Source::State::Ready);
	EXPECT_EQ(found[0]->DisplayName(), "v0 " + mac);
	EXPECT_TRUE(found[0]->AvailableDrivers().empty());
	for (const char* description : {"pcap", "pcap a b", "PCAP 00:00:00:00:00:00"})
		EXPECT_TRUE(module->FindSourceByDescription(description).empty()) << description;

	auto nosuch = std::make_shared<Frames::PCAPSource>(std::make_shared<Frames::PCAPInterface::Device>("nosuch", "nosuch", "", "02:00:00:00:00:99"));
	const auto error = ErrorOf([&] { nosuch->Open()->Execute(); });
	EXPECT_TRUE(error.starts_with("Could not open nosuch ")) << error;
	EXPECT_EQ(nosuch->SourceState(), Source::State::Ready);
	EXPECT_TRUE(nosuch->AvailableDrivers().empty());
}

// A frame from the peer arrives once; a frame submitted goes out on the wire and is confirmed by
// its echo; one that never goes out is confirmed as dropped after two seconds; Stop is prompt.
TEST_F(LiveCapture, CapturesInjectsAndConfirms) {
	auto source = V0();
	source->Open()->Execute();
	EXPECT_EQ(source->SourceState(), Source::State::Open);
	auto drivers = source->AvailableDrivers();
	ASSERT_EQ(drivers.size(), 1u);
	EXPECT_EQ(drivers[0]->Identifier()->Description(), "Ethernet");
	Recorder recorder;
	recorder.Attach(*drivers[0]);
	source->Start()->Execute();
	EXPECT_EQ(source->SourceState(), Source::State::Online);

	RawSocket peer("v1");
	const auto incoming = TestFrame(60, 0xA1);
	ASSERT_TRUE(peer.Send(incoming));
	ASSERT_TRUE(recorder.WaitFor([&](const auto& events) { return !events.empty(); }));
	std::this_thread::sleep_for(200ms); // room for a wrong second copy
	auto events = recorder.Events();
	ASSERT_EQ(events.size(), 1u);
	auto frame = Frames::InterfaceCast<Frames::EthernetFrame>(events[0]);
	ASSERT_TRUE(frame);
	EXPECT_EQ(frame->Data().ToVector(), incoming);
	EXPECT_EQ(frame->Arbitrary(), 0);
	EXPECT_LT(std::llabs((Runtime::Timestamp::Now() - frame->Timestamp()).count()), 1000000000LL);

	// Submitted: on the wire (tshark on the peer's side) and confirmed Transmitted.
	std::optional<std::future<CommandResult>> tshark;
	const std::string tsharkLog = "/tmp/tarqo-capture-" + std::to_string(::getpid()) + ".log";
	if (!TsharkMissing()) {
		tshark = std::async(std::launch::async, [&] {
			return RunCommand(std::string(Tshark) + " -i v1 -c 1 -x -a duration:20 2>" + tsharkLog);
		});
		const auto until = SteadyClock::now() + 15s;
		auto capturing = [&] {
			std::ifstream in(tsharkLog);
			std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			return text.find("Capturing on") != std::string::npos;
		};
		while (!capturing() && SteadyClock::now() < until)
			std::this_thread::sleep_for(50ms);
	}
	const auto outgoing = TestFrame(64, 0xB2);
	auto sent = Frames::EthernetFrame::New(Core::BytesView::Owning(outgoing), {}, nullptr, nullptr, 0);
	EXPECT_EQ(drivers[0]->SubmitEvent(sent), Frames::Driver::IngressResult::Requested);
	ASSERT_TRUE(recorder.WaitFor([](const auto& all) { return !Confirmations(all).empty(); }));
	auto confirmations = Confirmations(recorder.Events());
	ASSERT_EQ(confirmations.size(), 1u);
	EXPECT_EQ(confirmations[0]->Status(), Frames::EthernetDriver::TxStatus::Transmitted);
	EXPECT_EQ(confirmations[0]->EthernetFrame(), sent);
	EXPECT_EQ(ReceivedBytes(recorder.Events()).size(), 1u); // the echo is no received frame
	if (tshark) {
		auto result = tshark->get();
		std::remove(tsharkLog.c_str());
		// tshark -x prints the bytes as hex pairs: the tag bytes of the payload are there.
		EXPECT_NE(result.output.find("b2 00 00 00 b2 00 00 00"), std::string::npos) << result.output;
	}

	// With the peer down nothing leaves v0: the frame is confirmed Dropped after two seconds.
	ASSERT_EQ(RunCommand("ip link set v1 down").status, 0);
	auto lost = Frames::EthernetFrame::New(Core::BytesView::Owning(TestFrame(64, 0xC3)), {}, nullptr, nullptr, 0);
	const auto submitted = SteadyClock::now();
	EXPECT_EQ(drivers[0]->SubmitEvent(lost), Frames::Driver::IngressResult::Requested);
	ASSERT_TRUE(recorder.WaitFor([](const auto& all) { return Confirmations(all).size() == 2; }));
	const auto waited = SteadyClock::now() - submitted;
	EXPECT_GE(waited, 2s);
	EXPECT_LT(waited, 4s);
	EXPECT_EQ(Confirmations(recorder.Events())[1]->Status(), Frames::EthernetDriver::TxStatus::Dropped);
	EXPECT_EQ(Confirmations(recorder.Events())[1]->EthernetFrame(), lost);

	const auto stopping = SteadyClock::now();
	source->Stop()->Execute();
	EXPECT_LT(SteadyClock::now() - stopping, 1500ms);
	EXPECT_EQ(source->SourceState(), Source::State::Open);
	source->Close()->Execute();
	EXPECT_EQ(source->SourceState(), Source::State::Ready);
}

// Close while the peer floods and four threads submit; capture again afterwards; then the last
// owner of a running source goes away. Nothing crashes and every thread ends.
TEST_F(LiveCapture, ClosingAndDroppingUnderLoad) {
	auto source = V0();
	source->Open()->Execute();
	source->Start()->Execute();
	auto driver = source->AvailableDrivers().at(0);
	std::atomic<uint64_t> seen{0};
	auto counting = driver->OnEvent().Add([&](const auto&) { ++seen; });

	std::atomic<bool> flooding{true};
	std::thread flood([&] {
		RawSocket peer("v1");
		std::mt19937 random(3);
		const std::size_t sizes[] = {14, 60, 1514, 9000, 65535};
		for (uint32_t i = 0; flooding; ++i)
			(void)peer.Send(TestFrame(i % 7 == 0 ? sizes[random() % 5] : 14 + random() % 1500, i));
	});
	std::atomic<bool> submitting{true};
	std::vector<std::thread> submitters;
	for (int t = 0; t < 4; ++t)
		submitters.emplace_back([&, t] {
			for (uint32_t i = 0; submitting; ++i)
				(void)driver->SubmitEvent(Frames::EthernetFrame::New(Core::BytesView::Owning(TestFrame(60, (t << 24) | i)), {}, nullptr, nullptr, 0));
		});
	const auto wait = [&](uint64_t more) {
		const uint64_t from = seen.load();
		const auto until = SteadyClock::now() + 10s;
		while (seen.load() < from + more && SteadyClock::now() < until)
			std::this_thread::sleep_for(5ms);
		return seen.load() >= from + more;
	};
	EXPECT_TRUE(wait(1000));
	source->Close()->Execute();
	EXPECT_EQ(source->SourceState(), Source::State::Ready);
	submitting = false;
	for (auto& thread : submitters)
		thread.join();

	// Open and Start capture again, with a new driver.
	counting.reset();
	source->Open()->Execute();
	source->Start()->Execute();
	driver = source->AvailableDrivers().at(0);
	counting = driver->OnEvent().Add([&](const auto&) { ++seen; });
	EXPECT_TRUE(wait(1000));

	// The last owner goes while the capture runs: the capture ends by itself.
	std::weak_ptr<Source> weakSource = source;
	std::weak_ptr<Frames::Driver> weakDriver = driver;
	counting.reset();
	driver.reset();
	source.reset();
	const auto until = SteadyClock::now() + 10s;
	while ((!weakSource.expired() || !weakDriver.expired()) && SteadyClock::now() < until)
		std::this_thread::sleep_for(10ms);
	EXPECT_TRUE(weakSource.expired());
	EXPECT_TRUE(weakDriver.expired());
	flooding = false;
	flood.join();
}

// Without an open interface (no privilege needed): what SubmitEvent answers, the bound of the
// transmit queue, and the identifiers.
TEST(PacketCaptureDriver, SubmissionsWithoutAnOpenInterface) {
	auto device = std::make_shared<Frames::PCAPInterface::Device>("eth9", "Fast link", "10.0.0.9", "02:00:00:00:00:09");
	auto source = std::make_shared<Frames::PCAPSource>(device);
	EXPECT_EQ(source->Description(), "pcap 02:00:00:00:00:09");
	EXPECT_EQ(source->DisplayName(), "Fast link 02:00:00:00:00:09");
	auto driver = std::make_shared<Frames::PCAPDriver>(source);
	EXPECT_EQ(driver->Identifier()->ToString(), "Fast link");
	EXPECT_TRUE(driver->Identifier()->Equals(*Frames::PCAPDriver(source).Identifier()));
	auto other = std::make_shared<Frames::PCAPSource>(std::make_shared<Frames::PCAPInterface::Device>(*device));
	EXPECT_TRUE(source->Identifier()->Equals(*other->Identifier()));
	EXPECT_FALSE(driver->Identifier()->Equals(*Frames::PCAPDriver(other).Identifier()));

	auto can = std::make_shared<Frames::BasicCANFrame>(Core::BytesView::Owning({1, 2}), Runtime::Timestamp(), nullptr, nullptr, 0x10, 0, 2, 0);
	EXPECT_EQ(driver->SubmitEvent(can), Frames::Driver::IngressResult::Nop);
	EXPECT_EQ(driver->SubmitEvent(nullptr), Frames::Driver::IngressResult::Nop);
	auto frame = Frames::EthernetFrame::New(Core::BytesView::Owning(TestFrame(60, 1)), {}, nullptr, nullptr, 0);
	for (std::size_t i = 0; i < Frames::PCAPInterface::Device::QueueCapacity; ++i)
		ASSERT_EQ(driver->SubmitEvent(frame), Frames::Driver::IngressResult::Requested) << i;
	// The queue is full: injected at once, which fails without a handle.
	EXPECT_EQ(driver->SubmitEvent(frame), Frames::Driver::IngressResult::Failed);
	EXPECT_EQ(device->PendingCount(), 0u);

	std::weak_ptr<Frames::PCAPDriver> weak = driver;
	driver.reset();
	EXPECT_TRUE(weak.expired());
	source.reset();
	EXPECT_EQ(ErrorOf([&] { Frames::PCAPDriver orphan(std::weak_ptr<Frames::PCAPSource>{}); }), "PCAPDriver initialized with a bad WeakPtr");
}

} // namespace
