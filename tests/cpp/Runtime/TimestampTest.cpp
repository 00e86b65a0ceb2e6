#include "Runtime/Timestamp.h"

#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using Runtime::Timestamp;
using std::chrono::nanoseconds;

namespace {

constexpr int64_t kEpochNanos = INT64_C(1167609600000000000);

TEST(Timestamp, DateTimeText) {
	struct Case {
		int64_t nanos;
		const char* text;
	};
	const Case cases[] = {
	    {0, "2007/01/01 00:00:00:000000"},
	    {1500000000, "2007/01/01 00:00:01:500000"},
	    {1999, "2007/01/01 00:00:00:000001"},
	    {-1, "2006/12/31 23:59:59:999999"},
	    {-1000, "2006/12/31 23:59:59:999999"},
	    {-kEpochNanos, "1970/01/01 00:00:00:000000"},
	    {INT64_C(1700000000123456789) - kEpochNanos, "2023/11/14 22:13:20:123456"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Timestamp(nanoseconds(c.nanos)).ToString(), c.text) << c.nanos;
}

TEST(Timestamp, DifferenceText) {
	struct Case {
		int64_t nanos;
		const char* text;
	};
	const Case cases[] = {
	    {0, "0 ns"},
	    {999, "999 ns"},
	    {1000, "1.000 \u00b5s"},
	    {999999, "999.999 \u00b5s"},
	    {1000000, "1.000 ms"},
	    {999999999, "1000.000 ms"},
	    {1000000000, "1.000 s"},
	    {-2500000000, "-2.500 s"},
	    {std::numeric_limits<int64_t>::min(), "-9223372036.855 s"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(Timestamp::MakeTimestampDiffString(Timestamp(nanoseconds(c.nanos)), Timestamp()), c.text) << c.nanos;
}

TEST(Timestamp, UnixAndWallClockConversions) {
	EXPECT_EQ(Timestamp::FromUnixTime(0).NanosSince1Jan2007().count(), -kEpochNanos);
	EXPECT_EQ(Timestamp::FromUnixTime(1167609600), Timestamp());
	// Seconds beyond 2038 need more than 32 bits.
	EXPECT_EQ(Timestamp::FromUnixTime(4102444800).ToString(), "2100/01/01 00:00:00:000000");
	EXPECT_THROW(Timestamp::FromUnixTime(std::numeric_limits<int64_t>::max() / 1000), std::out_of_range);

	EXPECT_EQ(Timestamp().DateTime().time_since_epoch(), std::chrono::seconds(1167609600));
	EXPECT_EQ(Timestamp(Timestamp().DateTime()), Timestamp());
	const auto before = std::chrono::system_clock::now();
	const auto now = Timestamp::Now();
	EXPECT_LE(std::chrono::abs(now.DateTime() - before), std::chrono::seconds(1));

	Timestamp t(nanoseconds(10));
	t += nanoseconds(5);
	EXPECT_EQ((t + nanoseconds(5)) - t, nanoseconds(5));
	EXPECT_NE(t - nanoseconds(15), t);
}

TEST(Timestamp, ProtobufRoundTrip) {
	google::protobuf::Timestamp message;
	Timestamp().ToProtobuf(message);
	EXPECT_EQ(message.seconds(), 1167609600);
	EXPECT_EQ(message.nanos(), 0);
	Timestamp(nanoseconds(-kEpochNanos - 1)).ToProtobuf(message);
	EXPECT_EQ(message.seconds(), -1);
	EXPECT_EQ(message.nanos(), 999999999);
	for (int64_t nanos : {INT64_C(0), INT64_C(-1), -kEpochNanos - 1, INT64_C(1234567890123456789),
	                      std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
		Timestamp(nanoseconds(nanos)).ToProtobuf(message);
		EXPECT_EQ(Timestamp::FromProtobuf(message).NanosSince1Jan2007().count(), nanos);
	}
	message.set_seconds(253402300799); // 9999-12-31
	EXPECT_THROW(Timestamp::FromProtobuf(message), std::out_of_range);
}

} // namespace
