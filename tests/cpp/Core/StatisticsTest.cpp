#include "Core/StatisticsImpl.h"

#include "ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using std::chrono::nanoseconds;

namespace {

class StatisticsTest : public ::testing::Test {
protected:
	StatisticsTest() { statistics->Initialize(app.get(), "Statistics"); }

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Core::StatisticsImpl> statistics = std::make_shared<Core::StatisticsImpl>();
};

TEST(StandardDeviation, PopulationDeviationWithScalar) {
	Core::StandardDeviation deviation;
	EXPECT_EQ(deviation.StandardDev(), 0.0);
	deviation.AddSample(100);
	deviation.AddSample(200);
	EXPECT_DOUBLE_EQ(deviation.StandardDev(), 50.0);
	deviation.SetScalar(0.0); // ignored: the samples stay
	EXPECT_DOUBLE_EQ(deviation.StandardDev(), 50.0);
	for (double scalar : {2.0, 1e-3, -1.0}) {
		deviation.SetScalar(scalar);
		EXPECT_EQ(deviation.StandardDev(), 0.0);
		deviation.AddSample(1.0);
		deviation.AddSample(3.0);
		EXPECT_NEAR(deviation.StandardDev(), scalar > 0 ? 1.0 : -1.0, 1e-9) << scalar;
	}
	deviation.Clear();
	EXPECT_EQ(deviation.StandardDev(), 0.0);
}

TEST_F(StatisticsTest, DisabledTimersDoNothing) {
	auto timer = statistics->GetTimer("Runtime.Main");
	EXPECT_FALSE(statistics->Enabled());
	timer->Start();
	EXPECT_EQ(timer->Stop(), nanoseconds::zero());
	auto stats = timer->Stats();
	EXPECT_EQ(stats->Count(), 0u);
	for (auto value : {stats->Last(), stats->Min(), stats->Max(), stats->RunningAverage(), stats->StandardDeviation()})
		EXPECT_EQ(value, nanoseconds::zero());
}

TEST_F(StatisticsTest, FiguresOverAllAndTheRecentMeasurements) {
	auto timer = statistics->GetTimer("Loop");
	statistics->SetEnabled(true);
	std::vector<nanoseconds> measured;
	for (int i = 0; i < 129; ++i) {
		timer->Start();
		measured.push_back(timer->Stop());
	}
	auto stats = timer->Stats();
	EXPECT_EQ(stats->Count(), 129u);
	EXPECT_EQ(stats->Last(), measured.back());
	EXPECT_EQ(stats->Min(), *std::min_element(measured.begin(), measured.end()));
	EXPECT_EQ(stats->Max(), *std::max_element(measured.begin(), measured.end()));
	auto recent = std::accumulate(measured.begin() + 1, measured.end(), nanoseconds::zero());
	EXPECT_EQ(stats->RunningAverage(), recent / 128);

	// A second Stop measures from the same start.
	timer->Start();
	auto first = timer->Stop();
	EXPECT_GE(timer->Stop(), first);

	// Disabling keeps the figures; enabling again resets them.
	statistics->SetEnabled(false);
	EXPECT_EQ(timer->Stats()->Count(), 131u);
	statistics->SetEnabled(true);
	EXPECT_EQ(timer->Stats()->Count(), 0u);
	timer->Stop();
	statistics->SetEnabled(true); // already enabled: nothing is reset
	EXPECT_EQ(timer->Stats()->Count(), 1u);
	statistics->Reset();
	EXPECT_EQ(timer->Stats()->Count(), 0u);
}

TEST_F(StatisticsTest, TimersByName) {
	auto b = statistics->GetTimer("b");
	EXPECT_EQ(statistics->GetTimer("b"), b);
	auto upper = statistics->GetTimer("B");
	EXPECT_TRUE(statistics->HasTimer("b"));
	EXPECT_FALSE(statistics->HasTimer("c"));
	EXPECT_EQ(app->GetResolver()->Resolve("Statistics/b"), b);
	EXPECT_EQ(b->Parents().front(), statistics);

	// A name the ID rules rewrite is kept under its ID.
	auto escaped = statistics->GetTimer("x/y");
	EXPECT_EQ(escaped->ID(), "x\\/y");
	EXPECT_EQ(statistics->GetTimer("x/y"), escaped);
	EXPECT_FALSE(statistics->HasTimer("x/y"));
	EXPECT_EQ(statistics->Children().size(), 3u);

	std::vector<std::string> names;
	for (auto& [name, stats] : statistics->TimerStatsMap())
		names.push_back(name);
	EXPECT_EQ(names, (std::vector<std::string>{"B", "b", "x\\/y"}));

	// A timer created while disabled measures once enabled.
	statistics->SetEnabled(true);
	b->Stop();
	EXPECT_EQ(b->Stats()->Count(), 1u);

	statistics->Clear();
	EXPECT_FALSE(statistics->HasTimer("b"));
	EXPECT_TRUE(statistics->Children().empty());
	EXPECT_EQ(b->Stats()->Count(), 1u); // still usable by its holder
	EXPECT_NE(statistics->GetTimer("b"), b);

	EXPECT_THROW(statistics->GetTimer(" padded"), Core::Resolver::InvalidIDException);
	EXPECT_THROW(std::make_shared<Core::StatisticsImpl>()->GetTimer("t"), Core::ResolverObject::UninitializedException);
	EXPECT_THROW(std::make_shared<Core::TimerImpl>(true)->Stats(), Core::ResolverObject::UninitializedException);
}

} // namespace
