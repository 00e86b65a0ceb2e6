// The architecture routes claimable points into its stack and everything else to the
// environment.

#include "Communication/Architecture.h"
#include "StackSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace StackTest;
using Line = testsupport::LogCapture::Line;

class TestArchitecture : public Communication::Architecture {
public:
	void SetStack(std::shared_ptr<Communication::Stack> s) { auto previous = ExchangeStack(std::move(s)); }
};

class ArchitectureFixture : public StackFixture {
protected:
	ArchitectureFixture() {
		architecture->Initialize(app.get(), "Body");
		environmentOut = std::make_shared<std::vector<std::shared_ptr<Runtime::Point>>>();
		handles.push_back(architecture->OnPoint().Add(
		    [out = environmentOut](const std::shared_ptr<Runtime::Point>& p) { out->push_back(p); }));
	}
	std::shared_ptr<TestArchitecture> architecture = std::make_shared<TestArchitecture>();
	std::shared_ptr<std::vector<std::shared_ptr<Runtime::Point>>> environmentOut;
};

TEST_F(ArchitectureFixture, WithoutAStackPointsReachTheEnvironment) {
	EXPECT_EQ(architecture->Stack(), nullptr);
	auto point = ReceivedPoint();
	architecture->SubmitPoint(point.Point());
	EXPECT_EQ(*environmentOut, (std::vector<std::shared_ptr<Runtime::Point>>{point.Point()}));
}

TEST_F(ArchitectureFixture, WithAStackAClaimablePointGoesThroughTheStackOnly) {
	auto processor = JournalProcessor::New("P");
	stack->AddPointProcessor(processor);
	architecture->SetStack(stack);
	auto point = ReceivedPoint();
	architecture->SubmitPoint(point.Point());
	EXPECT_EQ(processor->Seen(), (std::vector<std::shared_ptr<Runtime::Point>>{point.Point()}));
	EXPECT_TRUE(environmentOut->empty());
}

TEST_F(ArchitectureFixture, APointDoneBeingConsumedIsReportedAndReachesTheEnvironment) {
	auto processor = JournalProcessor::New("P");
	stack->AddPointProcessor(processor);
	architecture->SetStack(stack);
	auto traceable = TestSupport::TestTraceable::New();
	traceable->Initialize(app.get(), "Signal1");
	struct Case {
		std::shared_ptr<Runtime::Traceable> traceable;
		std::vector<std::string> lines;
	};
	for (const auto& c : {Case{nullptr, {"Body will not process submitted point ", " as it is already done being consumed."}},
	                      Case{traceable,
	                           {"Body will not process submitted point ", "for Signal1 ",
	                            " as it is already done being consumed."}}}) {
		testsupport::LogCapture log;
		environmentOut->clear();
		auto consuming = ReceivedPoint();
		auto point = consuming.Point();
		point->SetTraceable(c.traceable);
		point->TimestampSet(Runtime::Timestamp(std::chrono::nanoseconds(1)));
		consuming.Reset();
		architecture->SubmitPoint(point);
		std::vector<std::string> lines;
		for (const auto& line : log.Tagged("Architecture")) {
			EXPECT_EQ(line.level, Core::Logger::Level::Warning);
			lines.push_back(line.message);
		}
		EXPECT_EQ(lines, c.lines);
		EXPECT_EQ(*environmentOut, (std::vector<std::shared_ptr<Runtime::Point>>{point}));
	}
	EXPECT_TRUE(processor->Seen().empty());
}

} // namespace
