// The end-to-end processor: its table of settings by I-PDU name, and points passing untouched.

#include "Communication/ISignalIPDU.h"
#include "Communication/Processors/E2EProcessorImpl.h"
#include "Communication/Transformation.h"
#include "Core/Application.h"
#include "Runtime/RuntimeTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using Communication::Processors::E2EProcessor;
using Communication::Processors::E2EProcessorImpl;
using Level = Core::Logger::Level;

namespace {

class TestEndToEnd final : public Communication::TransformationTechnologyConfig_EndToEnd {
public:
	TestEndToEnd() : TransformationTechnologyConfig_EndToEnd("owner", {}, {}) {}
	std::vector<uint16_t> DataIds() const override { return {}; }
	std::optional<uint64_t> DataLength() const override { return std::nullopt; }
	std::optional<uint64_t> MaxDataLength() const override { return std::nullopt; }
	std::optional<uint64_t> MinDataLength() const override { return std::nullopt; }
	std::optional<uint64_t> SourceId() const override { return std::nullopt; }
	std::shared_ptr<Communication::TransformationTechnology> Transform() const override { return nullptr; }
};

std::shared_ptr<E2EProcessorImpl> NewProcessor() {
	return std::static_pointer_cast<E2EProcessorImpl>(E2EProcessor::New());
}

} // namespace

TEST(E2EProcessor, AddSignalReplacesAndStopEmpties) {
	auto processor = NewProcessor();
	auto c1 = std::make_shared<TestEndToEnd>(), c2 = std::make_shared<TestEndToEnd>();
	processor->AddSignal("PDU", c1);
	processor->AddSignal("PDU", c2);
	processor->AddSignal("pdu", nullptr);
	processor->AddSignal("", c1);
	EXPECT_EQ(processor->SignalConfigs(), (E2EProcessorImpl::Table{{"PDU", c2}, {"pdu", nullptr}, {"", c1}}));

	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto scheduler = TestSupport::TestScheduler::New();
	processor->Initialize(app.get(), "E2E");
	processor->InitializeEnvironment(scheduler.get(), nullptr);
	processor->StartComponent(scheduler.get(), nullptr);
	processor->StopComponent();
	EXPECT_TRUE(processor->SignalConfigs().empty());
	EXPECT_EQ(c1.use_count(), 1);
}

TEST(E2EProcessor, PointsPassUntouched) {
	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto processor = NewProcessor();
	auto config = std::make_shared<TestEndToEnd>();
	processor->AddSignal("Protected", config);

	auto named = Communication::ISignalIPDU::New({});
	named->Initialize(app.get(), "Protected");
	auto other = Communication::ISignalIPDU::New({});
	other->Initialize(app.get(), "Other");
	auto unnamed = Communication::ISignalIPDU::New({});
	auto gone = Communication::ISignalIPDU::New({});
	gone->Initialize(app.get(), "Gone");

	const std::vector<uint8_t> bytes{1, 2, 3};
	auto pointOf = [&](const std::shared_ptr<Communication::ISignalIPDU>& pdu) {
		return Communication::ISignalIPDUPoint::New(Runtime::Point::Direction::Receive, {}, pdu, Core::BytesView::Copy(bytes.data(), 3));
	};
	auto gonepoint = pointOf(gone);
	gone.reset();

	testsupport::LogCapture log;
	for (auto& point : std::vector<Runtime::Point::Consuming<Runtime::Point>>{
	         pointOf(named), pointOf(other), gonepoint, TestSupport::TestPoint::New(named, TestSupport::Bytes({1})), {}}) {
		auto before = point ? point->GetAttribute(Core::Tag("Payload")) : Runtime::Value();
		EXPECT_FALSE(processor->SubmitPoint(point));
		if (point) {
			auto after = point->GetAttribute(Core::Tag("Payload"));
			ASSERT_TRUE(before.GetBytes() && after.GetBytes());
			EXPECT_EQ(before.GetBytes()->data(), after.GetBytes()->data());
			EXPECT_EQ(before.GetBytes()->size(), after.GetBytes()->size());
			int downstream = 0;
			point->VisitDownstreamPoints([&](const std::shared_ptr<Runtime::Point>&) {
				++downstream;
				return true;
			});
			EXPECT_EQ(downstream, 0);
		}
	}
	EXPECT_TRUE(log.Lines().empty());
	EXPECT_EQ(processor->SignalConfigs().at("Protected"), config);

	// An I-PDU whose ID cannot be read.
	EXPECT_FALSE(processor->SubmitPoint(pointOf(unnamed)));
	auto lines = log.Tagged("E2E Processor");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].level, Level::Error);
	EXPECT_EQ(lines[0].message, "Uninitialized object or parent application destroyed");
}
