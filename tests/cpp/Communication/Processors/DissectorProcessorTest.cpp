// The dissector processor: loading its hooks, filtering, dissecting byte attributes of points
// (the built-in Ethernet set against tshark), the point protocol instance, saving, and faults.

#include "DissectorProcessorSupport.h"

#include "Communication/Processors/PointProtocolInstance.h"
#include "Core/EnvironmentProvider.h"
#include "Core/IPAddress.h"
#include "Core/ModuleManager.h"
#include "Core/Serialization.h"
#include "Dissector/BuiltinDescriptionSupport.h"
#include "Dissector/Dissecting.h"
#include "support/LogCapture.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <semaphore>
#include <thread>

using namespace processortest;
using Communication::Processors::PointProtocolInstance;
using Dissector::FieldInstance;
using Dissector::Tag;
using Line = testsupport::LogCapture::Line;
using Level = Core::Logger::Level;

namespace {

class DissectorProcessorTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		UseStagedBuiltins();
		app = NewApplication();
	}
	static void TearDownTestSuite() { app.reset(); }

	std::shared_ptr<DissectorProcessorImpl> Ready(const Config& config, DissectorProcessor::Filter filter = AcceptAll()) {
		auto processor = MakeProcessor(*app, config);
		processor->AcceptanceFilter(std::move(filter));
		processor->InitializeEnvironment(scheduler.get(), nullptr);
		return processor;
	}

	static inline std::shared_ptr<Core::Application> app;
	std::shared_ptr<TestSupport::TestScheduler> scheduler = TestSupport::TestScheduler::New();
};

std::optional<uint64_t> MessageValue(const Runtime::Point& point, const std::string& tag) {
	auto* communication = dynamic_cast<const Communication::CommunicationPoint*>(&point);
	auto message = communication ? communication->DissectorMessage() : nullptr;
	return message ? dissectortest::ValueOf(*message, tag) : std::nullopt;
}

std::shared_ptr<Dissector::Message> MessageOf(const Consuming& point) {
	return static_cast<Communication::CommunicationPoint&>(*point).DissectorMessage();
}

// tshark's "aa:bb:cc:dd:ee:ff" of a 48-bit number.
std::string MacText(uint64_t mac) {
	char text[18];
	std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(mac >> 40 & 0xFF), unsigned(mac >> 32 & 0xFF),
	              unsigned(mac >> 24 & 0xFF), unsigned(mac >> 16 & 0xFF), unsigned(mac >> 8 & 0xFF), unsigned(mac & 0xFF));
	return text;
}

std::filesystem::path TestData() {
	const char* source = std::getenv("TARQO_SOURCE_DIR");
	std::filesystem::path dir = std::filesystem::path(source ? source : "") / "../shared/testdata";
	return source && std::filesystem::is_directory(dir) ? dir : std::filesystem::path();
}

const std::vector<std::string> Captures{"pcap_someip/pcpp__SomeIpSdOffer.pcap", "pcap_someip/pcpp__SomeIpSdOffer2.pcap",
                                        "pcap_someip/pcpp__someip.pcap", "pcap_doip_uds/scapy__doip.pcap"};

} // namespace

TEST_F(DissectorProcessorTest, EthernetConfigurationAgreesWithTshark) {
	if (!dissectortest::HaveTshark())
		GTEST_SKIP() << "tshark is not installed";
	if (TestData().empty())
		GTEST_SKIP() << "the shared captures are not beside the source tree (TARQO_SOURCE_DIR)";
	testsupport::LogCapture log;
	auto processor = Ready(EthernetConfig());
	auto lines = log.Lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(),
	                    Line{Level::Debug, "DissectorProcessor",
	                         "Dissector Processor will hijack inject protocol eth @ frame.payload from attribute Payload"}),
	          lines.end());
	const std::vector<std::string> columns{"eth.dst",  "eth.type", "vlan.etype", "ip.src",      "ip.dst",     "ipv6.src",
	                                       "ipv6.dst", "ip.proto", "ipv6.nxt",   "udp.dstport", "tcp.dstport"};
	for (const auto& name : Captures) {
		auto pcap = TestData() / name;
		auto records = dissectortest::EthernetPcapRecords(pcap);
		auto rows = dissectortest::TsharkFields(pcap, columns);
		ASSERT_FALSE(records.empty()) << name;
		ASSERT_EQ(rows.size(), records.size()) << name;
		for (size_t i = 0; i < records.size(); ++i) {
			SCOPED_TRACE(name + " frame " + std::to_string(i + 1));
			const auto& row = rows[i];
			auto point = EthernetPoint(records[i]);
			ASSERT_TRUE(processor->SubmitPoint(point));
			auto message = MessageOf(point);
			ASSERT_TRUE(message);
			auto last = [](const std::string& text) { return text.substr(text.rfind(',') + 1); };
			auto number = [&](const std::string& text) {
				return text.empty() ? std::string() : std::to_string(std::stoull(last(text), nullptr, 0));
			};
			EXPECT_EQ(MacText(*MessageValue(*point, "eth.dst")), row[0]);
			EXPECT_EQ(dissectortest::DecimalOf(*message, "eth.type"), number(row[2].empty() ? row[1] : row[2]));
			bool v6 = !row[5].empty();
			EXPECT_EQ(dissectortest::AddressOf(*message, "ip.src"), last(v6 ? row[5] : row[3]));
			EXPECT_EQ(dissectortest::AddressOf(*message, "ip.dst"), last(v6 ? row[6] : row[4]));
			EXPECT_EQ(dissectortest::DecimalOf(*message, "ip.proto"), number(v6 ? row[8] : row[7]));
			EXPECT_EQ(dissectortest::DecimalOf(*message, "ip.dstport"), number(row[9].empty() ? row[10] : row[9]));
			// The followers read the addresses through the point.
			if (!row[3].empty() || v6) {
				auto src = point->GetAttribute(Core::Tag("ip.src"));
				ASSERT_TRUE(src.GetIPAddress());
			}
		}
	}
}

TEST_F(DissectorProcessorTest, FilteringAndUnsuitablePoints) {
	Config config;
	config.add_hooks()->set_direct(TestDescription());
	AddHijack(config, "t", "Payload");
	auto processor = MakeProcessor(*app, config);
	auto point = EthernetPoint({1, 2});
	const Line warning{Level::Warning, "DissectorProcessor", "Got a Point before being provided a valid AcceptanceFilter, dropping..."};
	{
		testsupport::LogCapture log;
		EXPECT_FALSE(processor->SubmitPoint(point));
		EXPECT_FALSE(processor->SubmitPoint(point));
		EXPECT_EQ(log.Tagged("DissectorProcessor"), (std::vector<Line>{warning, warning}));
	}
	// Accepted before the environment is initialised: no engine, nothing changes.
	int calls = 0;
	processor->AcceptanceFilter([&](std::shared_ptr<Runtime::Point> p) {
		++calls;
		EXPECT_EQ(p, point.Point());
		return true;
	});
	EXPECT_FALSE(processor->SubmitPoint(point));
	EXPECT_FALSE(MessageOf(point));
	EXPECT_EQ(calls, 1);

	processor->InitializeEnvironment(scheduler.get(), nullptr);
	{
		// A rejecting filter: no line, and the configuration lock is not even asked for.
		testsupport::LogCapture log;
		auto configurationHeld = processor->LockConfigurationRead();
		std::atomic<int> rejected{0};
		processor->AcceptanceFilter([&](std::shared_ptr<Runtime::Point>) {
			++rejected;
			return false;
		});
		EXPECT_FALSE(std::async(std::launch::async, [&] { return processor->SubmitPoint(point); }).get());
		EXPECT_EQ(rejected, 1);
		EXPECT_TRUE(log.Lines().empty());
	}
	// Not a communication point, or no point at all: false, no line, the filter not asked.
	processor->AcceptanceFilter([&](std::shared_ptr<Runtime::Point>) {
		ADD_FAILURE() << "filter asked";
		return true;
	});
	testsupport::LogCapture log;
	EXPECT_FALSE(processor->SubmitPoint(TestSupport::TestPoint::New(nullptr, TestSupport::Bytes({1}))));
	EXPECT_FALSE(processor->SubmitPoint(Consuming()));
	EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DissectorProcessorTest, LoadingOrderUnknownProtocolsAndUnsetSources) {
	Config config;
	AddHijack(config, "foo", "Payload");
	AddHijack(config, "t", "Payload", "t.a == 1");
	config.add_hooks(); // no source
	config.add_hooks()->set_direct(TestDescription());
	testsupport::LogCapture log;
	auto processor = Ready(config);
	EXPECT_EQ(log.Tagged("DissectorProcessor"),
	          (std::vector<Line>{
	              {Level::Warning, "DissectorProcessor", "Ignoring hook with unset source"},
	              {Level::Debug, "DissectorProcessor", "Dissector Processor loading direct hooks"},
	              {Level::Debug, "DissectorProcessor", "Dissector Processor will hijack inject protocol foo @ frame.payload from attribute Payload"},
	              {Level::Warning, "DissectorProcessor", "Dissector Processor could not hijack inject unknown protocol foo"},
	              {Level::Debug, "DissectorProcessor",
	               "Dissector Processor will hijack inject protocol t @ frame.payload when t.a == 1 from attribute Payload"},
	          }));
	// The description was loaded before the hijack that names its protocol, although it comes
	// after it; the condition is evaluated on the run before "t" dissects, where "t.a" is unknown.
	auto point = EthernetPoint({1, 8});
	EXPECT_FALSE(processor->SubmitPoint(point));

	Config always;
	AddHijack(always, "t", "Payload");
	always.add_hooks()->set_direct(TestDescription());
	auto second = Ready(always);
	EXPECT_TRUE(second->SubmitPoint(point));
	EXPECT_EQ(MessageValue(*point, "t.a"), 1u);
	EXPECT_EQ(MessageValue(*point, "frame.length"), 2u);
	// A second dissection replaces the message.
	auto first = MessageOf(point);
	EXPECT_TRUE(second->SubmitPoint(point));
	EXPECT_NE(MessageOf(point), first);

	// Initialising again loads everything into a new engine.
	second->ShutdownEnvironment();
	log.Clear();
	second->InitializeEnvironment(scheduler.get(), nullptr);
	EXPECT_EQ(log.Tagged("DissectorProcessor"),
	          (std::vector<Line>{
	              {Level::Debug, "DissectorProcessor", "Dissector Processor loading direct hooks"},
	              {Level::Debug, "DissectorProcessor", "Dissector Processor will hijack inject protocol t @ frame.payload from attribute Payload"},
	          }));
	EXPECT_TRUE(second->SubmitPoint(point));
}

TEST_F(DissectorProcessorTest, BrokenFileLeavesTheProcessorWithoutItsHooks) {
	Config config;
	config.add_hooks()->set_file("builtin://WDB/ethernet/missing.wdb");
	config.add_hooks()->set_file("builtin://../../etc/passwd");
	AddHijack(config, "eth", "Payload");
	testsupport::LogCapture log;
	auto processor = Ready(config);
	auto lines = log.Lines();
	EXPECT_NE(std::find(lines.begin(), lines.end(),
	                    Line{Level::Warning, "DissectorProcessor", "Dissector Processor could not hijack inject unknown protocol eth"}),
	          lines.end());
	EXPECT_FALSE(processor->SubmitPoint(EthernetPoint({1, 2, 3})));
}

TEST_F(DissectorProcessorTest, AttributesTriedInOrder) {
	Config config;
	config.add_hooks()->set_direct(TestDescription());
	for (const char* attribute : {"Missing", "Number", "Text", "Empty", "First", "Second"})
		AddHijack(config, "t", attribute);
	auto processor = Ready(config);
	struct Case {
		std::unordered_map<Core::Tag, Runtime::Value> attributes;
		std::optional<uint64_t> a;
		std::optional<uint64_t> length;
	};
	const std::vector<Case> cases{
	    // Numbers and texts are skipped; zero bytes are still dissected.
	    {{{Core::Tag("Number"), Runtime::Value(Core::Numeric(uint8_t{5}))}, {Core::Tag("Text"), Runtime::Value(std::string("x"))},
	      {Core::Tag("Empty"), Bytes({})}, {Core::Tag("First"), Bytes({7, 8})}},
	     std::nullopt,
	     0u},
	    // Of two byte attributes only the first dissects.
	    {{{Core::Tag("First"), Bytes({7, 8})}, {Core::Tag("Second"), Bytes({9, 8, 7})}}, 7u, 2u},
	    {{{Core::Tag("Second"), Bytes({9, 8, 7})}}, 9u, 3u},
	};
	for (size_t i = 0; i < cases.size(); ++i) {
		SCOPED_TRACE(i);
		auto point = AttributePoint::Make(cases[i].attributes);
		EXPECT_TRUE(processor->SubmitPoint(Consuming(point)));
		EXPECT_EQ(MessageValue(*point, "t.a"), cases[i].a);
		EXPECT_EQ(MessageValue(*point, "frame.length"), cases[i].length);
	}
	auto none = AttributePoint::Make({{Core::Tag("Number"), Runtime::Value(Core::Numeric(uint8_t{5}))}});
	EXPECT_FALSE(processor->SubmitPoint(Consuming(none)));
	EXPECT_FALSE(none->DissectorMessage());
}

TEST_F(DissectorProcessorTest, PointProtocolInstance) {
	auto run = Dissector::Dissecting::New(nullptr, Core::BytesView());
	auto first = MakeProcessor(*app, Config{}, "A");
	auto second = MakeProcessor(*app, Config{}, "B");
	auto instance = PointProtocolInstance::New(run, first->GetPointField(), 0);
	auto length = Tag::New("frame.length");

	EXPECT_EQ(instance->GetChildValue(*length), Core::Numeric(uint64_t{0}));
	EXPECT_TRUE(std::holds_alternative<uint64_t>(static_cast<const Core::NumericValue&>(*instance->GetChildValue(*length))));
	EXPECT_EQ(instance->Value(), Core::Numeric(int32_t{0}));
	EXPECT_TRUE(std::holds_alternative<int32_t>(static_cast<const Core::NumericValue&>(*instance->Value())));
	for (auto format : {FieldInstance::NONE, FieldInstance::DEFAULT, FieldInstance::HEX, FieldInstance::DECIMAL,
	                    FieldInstance::HEX_DECIMAL, FieldInstance::TRUE_FALSE, FieldInstance::SHORT_NAME})
		EXPECT_EQ(instance->AsString(format), "Point") << format;
	EXPECT_FALSE(instance->Start());
	EXPECT_FALSE(instance->End());
	EXPECT_EQ(instance->Field()->ShortName(), "Point");
	EXPECT_EQ(instance->Field()->TagRef()->String(), "frame");

	auto child = instance->GetChild(*length);
	ASSERT_TRUE(child);
	EXPECT_NE(instance->GetChild(*length), child);
	EXPECT_EQ(child->Value(), Core::Numeric(uint64_t{0}));
	EXPECT_EQ(child->AsString(FieldInstance::DEFAULT), "0");
	EXPECT_EQ(child->DefaultFormat(), FieldInstance::DECIMAL);
	EXPECT_FALSE(child->Start());
	EXPECT_TRUE(child->Children().empty());
	EXPECT_EQ(child->Field()->LongName(), "Length");
	for (const char* other : {"frame", "frame.len", "t.a"}) {
		EXPECT_FALSE(instance->GetChild(*Tag::New(other))) << other;
		EXPECT_FALSE(instance->GetChildValue(*Tag::New(other))) << other;
	}
	EXPECT_FALSE(instance->GetChildSize(*length));
	ASSERT_EQ(instance->Children().size(), 1u);
	EXPECT_EQ(instance->Children()[0]->FieldRef(), PointProtocolInstance::LengthField::Instance().get());

	// Fields: one length field per process, one point field per processor, equal by tag.
	EXPECT_EQ(child->Field(), PointProtocolInstance::LengthField::Instance());
	EXPECT_NE(first->GetPointField(), second->GetPointField());
	const Dissector::Field& pointField = *first->GetPointField();
	EXPECT_TRUE(pointField == *second->GetPointField());
	EXPECT_FALSE(pointField == *PointProtocolInstance::LengthField::Instance());
	EXPECT_TRUE(first->GetPointField()->GetTypeInfo() == typeid(Dissector::Field));
	EXPECT_TRUE(instance->GetTypeInfo() == typeid(Dissector::ProtocolInstance));

	// Over a payload of 5 bytes, the length instance reads the run's data.
	auto five = Dissector::Dissecting::New(nullptr, Core::BytesView::Owning({1, 2, 3, 4, 5}));
	auto fiveInstance = PointProtocolInstance::New(five, first->GetPointField(), 5);
	EXPECT_EQ(fiveInstance->GetChild(*length)->Value(), fiveInstance->GetChildValue(*length));
	EXPECT_EQ(fiveInstance->Children()[0]->AsString(FieldInstance::HEX), "0x5");
}

TEST_F(DissectorProcessorTest, SavedAndRestoredThroughTheRegistry) {
	Config config = EthernetConfig();
	AddHijack(config, "t", "Other", "t.a == 2", "other.place");
	config.add_hooks()->set_direct(TestDescription());
	auto processor = DissectorProcessor::New(config);
	EXPECT_EQ(processor->GetPriorityGroup(), Communication::PointProcessor::PriorityGroup::Tagger);
	EXPECT_TRUE(processor->GetTypeInfo() == typeid(DissectorProcessor));

	auto saved = processor->Serialize();
	ASSERT_TRUE(std::holds_alternative<Core::MessagePtr>(saved));
	google::protobuf::Any any;
	any.PackFrom(*std::get<Core::MessagePtr>(saved));
	const auto& registry = Core::Serialization::Deserializers();
	auto found = registry.find(any.type_url());
	ASSERT_NE(found, registry.end());
	EXPECT_EQ(any.type_url(), "type.googleapis.com/morvadelle.tarqo.rpc.Communication.DissectorProcessor");
	auto restored = std::dynamic_pointer_cast<DissectorProcessor>(found->second(&any));
	ASSERT_TRUE(restored);
	EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*restored->CloneConfiguration(), config));

	google::protobuf::Any other;
	other.PackFrom(morvadelle::tarqo::rpc::Communication::HijackingHook());
	try {
		found->second(&other);
		ADD_FAILURE() << "no error";
	} catch (const std::exception& e) {
		EXPECT_EQ(std::string(e.what()), "Deserializer mismatch: got " + other.type_url());
	}
}

TEST_F(DissectorProcessorTest, FailingFilterAndDissectionAreLoggedAndTheNextPointGoesOn) {
	Config config;
	config.add_hooks()->set_direct(TestDescription());
	AddHijack(config, "t", "throwing");
	AddHijack(config, "t", "Payload");
	auto processor = Ready(config);
	bool fail = true;
	processor->AcceptanceFilter([&](std::shared_ptr<Runtime::Point>) -> bool {
		if (fail)
			throw std::runtime_error("filter failed");
		return true;
	});
	auto point = EthernetPoint({1, 1});
	const struct {
		bool filterFails;
		std::unordered_map<Core::Tag, Runtime::Value> attributes;
		const char* error;
	} cases[] = {
	    {true, {{Core::Tag("Payload"), Bytes({2, 1})}}, "filter failed"},
	    {false, {{Core::Tag("throwing"), Bytes({})}}, "attribute read failed"},
	    // The second field's length divides by the first byte, 0.
	    {false, {{Core::Tag("Payload"), Bytes({0, 1})}}, nullptr},
	};
	auto previous = EthernetPoint({3});
	fail = false;
	ASSERT_TRUE(processor->SubmitPoint(previous));
	for (const auto& c : cases) {
		fail = c.filterFails;
		auto failing = AttributePoint::Make(c.attributes);
		auto earlier = MessageOf(previous);
		failing->SetDissectorMessage(earlier);
		testsupport::LogCapture log;
		EXPECT_FALSE(processor->SubmitPoint(Consuming(failing)));
		auto lines = log.Tagged("DissectorProcessor");
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0].level, Level::Error);
		if (c.error) {
			EXPECT_EQ(lines[0].message, c.error);
		}
		EXPECT_EQ(failing->DissectorMessage(), earlier);
		fail = false;
		EXPECT_TRUE(processor->SubmitPoint(point));
		EXPECT_EQ(MessageValue(*point, "t.b"), 1u);
	}
}

TEST_F(DissectorProcessorTest, FilterReplacingTheFilterAndSettersDuringACall) {
	Config config;
	config.add_hooks()->set_direct(TestDescription());
	AddHijack(config, "t", "Payload");
	auto processor = Ready(config);
	auto point = EthernetPoint({1, 1});
	// A filter that replaces itself and reads the filter.
	processor->AcceptanceFilter([&](std::shared_ptr<Runtime::Point>) {
		EXPECT_TRUE(processor->AcceptanceFilter());
		processor->AcceptanceFilter([](std::shared_ptr<Runtime::Point>) { return false; });
		return true;
	});
	EXPECT_TRUE(processor->SubmitPoint(point));
	EXPECT_FALSE(processor->SubmitPoint(point));

	// A filter call that waits until another thread has set a new filter.
	std::promise<void> entered, replaced;
	auto replacedFuture = replaced.get_future();
	processor->AcceptanceFilter([&](std::shared_ptr<Runtime::Point>) {
		entered.set_value();
		replacedFuture.wait();
		return true;
	});
	std::thread setter([&] {
		entered.get_future().wait();
		processor->AcceptanceFilter([](std::shared_ptr<Runtime::Point>) { return false; });
		replaced.set_value();
	});
	EXPECT_TRUE(processor->SubmitPoint(point));
	setter.join();
	EXPECT_FALSE(processor->SubmitPoint(point));
}

namespace {

// Stands for the interpreter lock, held by the thread that made it except while it blocks (a
// semaphore, as the interpreter's lock may be taken and given up on different threads).
class InterpreterLock final : public Core::EnvironmentProvider {
public:
	InterpreterLock() { Core::EnvironmentProviders::Add(this); }
	~InterpreterLock() override { Core::EnvironmentProviders::Remove(this); }
	std::shared_ptr<Core::Environment> GetEnvironment(PyThreadState*) override { return nullptr; }
	void EnterBlockingSection() override {
		if (std::this_thread::get_id() == owner)
			free.release();
	}
	void LeaveBlockingSection() override {
		if (std::this_thread::get_id() == owner)
			free.acquire();
	}
	// What another thread does to run while the owner blocks.
	void RunWhileFree() {
		free.acquire();
		free.release();
	}

private:
	std::binary_semaphore free{0};
	const std::thread::id owner = std::this_thread::get_id();
};

} // namespace

TEST_F(DissectorProcessorTest, SettingTheFilterWhileAFilterWaitsForTheInterpreter) {
	Config config;
	config.add_hooks()->set_direct(TestDescription());
	AddHijack(config, "t", "Payload");
	auto processor = Ready(config);
	InterpreterLock interpreter;
	std::promise<void> entered;
	// Like a Python filter on a stack thread: it needs the interpreter lock this thread holds.
	processor->AcceptanceFilter([&](std::shared_ptr<Runtime::Point>) {
		entered.set_value();
		interpreter.RunWhileFree();
		return true;
	});
	auto submitted = std::async(std::launch::async, [&] { return processor->SubmitPoint(EthernetPoint({1, 1})); });
	entered.get_future().wait();
	processor->AcceptanceFilter([](std::shared_ptr<Runtime::Point>) { return false; });
	EXPECT_TRUE(processor->AcceptanceFilter());
	{
		Core::BlockingSection blocking;
		EXPECT_TRUE(submitted.get());
	}
	EXPECT_FALSE(processor->SubmitPoint(EthernetPoint({1, 1})));
}

TEST_F(DissectorProcessorTest, DissectedPointsLeaveNothingBehind) {
	// "t" takes over elsewhere: at "frame.payload" the "eth" hook, added first, would win.
	Config config = EthernetConfig();
	config.add_hooks()->set_direct(TestDescription());
	AddHijack(config, "t", "Other", "", "other.place");
	auto processor = Ready(config);
	const std::vector<uint8_t> udp{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 8, 0, 0x45, 0, 0, 30, 0, 1, 0, 0, 64, 17, 0, 0,
	                               192, 168, 0, 1, 10, 0, 0, 2, 4, 0xD2, 0x77, 0x1A, 0, 10, 0, 0, 'h', 'i'};
	const auto fieldOwners = processor->GetPointField().use_count();
	std::weak_ptr<Dissector::Message> message;
	std::weak_ptr<const FieldInstance> pointInstance;
	{
		auto point = EthernetPoint(udp);
		ASSERT_TRUE(processor->SubmitPoint(point));
		message = MessageOf(point);
		auto children = message.lock()->RootField()->Children();
		ASSERT_FALSE(children.empty());
		pointInstance = children[0];
		EXPECT_EQ(children[0]->FieldRef(), processor->GetPointField().get());
		EXPECT_EQ(MessageValue(*point, "ip.dstport"), 30490u);
	}
	EXPECT_TRUE(message.expired());
	EXPECT_TRUE(pointInstance.expired());
	EXPECT_EQ(processor->GetPointField().use_count(), fieldOwners);
	// A dissection that fails leaves nothing either: the message the point had stays its only one.
	{
		auto failing = AttributePoint::Make({{Core::Tag("Other"), Bytes({0, 0})}});
		EXPECT_FALSE(processor->SubmitPoint(Consuming(failing)));
		EXPECT_FALSE(failing->DissectorMessage());
	}
	EXPECT_EQ(processor->GetPointField().use_count(), fieldOwners);
	// Many points through one processor (LeakSanitizer builds report what stays).
	for (int i = 0; i < 100000; ++i)
		ASSERT_TRUE(processor->SubmitPoint(EthernetPoint(udp)));
	EXPECT_EQ(processor->GetPointField().use_count(), fieldOwners);
}

TEST_F(DissectorProcessorTest, CutAndRandomFramesNeverBreakTheProcessor) {
	testsupport::LogCapture quiet;
	auto processor = Ready(EthernetConfig());
	std::vector<std::vector<uint8_t>> frames;
	if (!TestData().empty())
		for (const auto& name : Captures)
			for (auto& record : dissectortest::EthernetPcapRecords(TestData() / name))
				frames.push_back(std::move(record));
	for (const auto& frame : frames) {
		for (size_t length = 0; length <= frame.size(); ++length) {
			auto point = EthernetPoint(std::vector<uint8_t>(frame.begin(), frame.begin() + length));
			bool dissected = processor->SubmitPoint(point);
			EXPECT_EQ(dissected, MessageOf(point) != nullptr);
		}
	}
	std::mt19937 random(65);
	for (int i = 0; i < 100000; ++i) {
		std::vector<uint8_t> bytes(random() % 128);
		for (auto& byte : bytes)
			byte = static_cast<uint8_t>(random());
		// Mostly IPv4, IPv6 and VLAN frames, so the inner protocols see the random bytes.
		static const uint16_t types[] = {0x0800, 0x86DD, 0x8100, 0x88A8};
		if (bytes.size() >= 14 && i % 4 != 0) {
			bytes[12] = types[i % 4] >> 8;
			bytes[13] = types[i % 4] & 0xFF;
		}
		auto point = EthernetPoint(std::move(bytes));
		bool dissected = processor->SubmitPoint(point);
		EXPECT_EQ(dissected, MessageOf(point) != nullptr);
	}
}

TEST_F(DissectorProcessorTest, PointsFromSeveralThreadsWhileTheEngineIsReloaded) {
	Config config;
	config.add_hooks()->set_direct(TestDescription());
	AddHijack(config, "t", "Payload");
	auto processor = Ready(config);
	std::atomic<bool> stop{false};
	std::atomic<int> failures{0};
	std::vector<std::thread> submitters;
	for (int t = 0; t < 4; ++t)
		submitters.emplace_back([&, t] {
			for (int i = 0; i < 300 || !stop; ++i) {
				auto point = EthernetPoint({uint8_t(t + 1), 1});
				// Every run sees a whole engine: the old one or the new one with all its hooks.
				if (!processor->SubmitPoint(point) || MessageValue(*point, "t.a") != uint64_t(t + 1))
					++failures;
			}
		});
	testsupport::LogCapture quiet;
	for (int round = 0; round < 20; ++round) {
		processor->ShutdownEnvironment();
		processor->InitializeEnvironment(scheduler.get(), nullptr);
		processor->AcceptanceFilter(AcceptAll());
	}
	stop = true;
	for (auto& thread : submitters)
		thread.join();
	EXPECT_EQ(failures, 0);
}
