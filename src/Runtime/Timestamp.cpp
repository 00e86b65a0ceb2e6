#include "Runtime/Timestamp.h"

#include <google/protobuf/timestamp.pb.h>

#include <cstdio>
#include <ctime>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace Runtime {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kEpochSeconds = Timestamp::EpochOffset.count() / kNanosPerSecond;

// Whole seconds (rounded toward minus infinity) and the nanoseconds within that second.
void Split(int64_t nanos, int64_t& seconds, int64_t& remainder) {
	seconds = nanos / kNanosPerSecond;
	remainder = nanos % kNanosPerSecond;
	if (remainder < 0) {
		--seconds;
		remainder += kNanosPerSecond;
	}
}

// Nanoseconds since 2007 of Unix seconds plus nanoseconds, or std::out_of_range.
Timestamp FromUnix(int64_t seconds, int64_t nanos) {
	const __int128 total = (__int128(seconds) - kEpochSeconds) * kNanosPerSecond + nanos;
	if (total < std::numeric_limits<int64_t>::min() || total > std::numeric_limits<int64_t>::max())
		throw std::out_of_range("Timestamp out of range");
	return Timestamp(std::chrono::nanoseconds(static_cast<int64_t>(total)));
}

} // namespace

Timestamp::Timestamp(std::chrono::system_clock::time_point timePoint) noexcept
    : nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(timePoint.time_since_epoch()) - EpochOffset) {}

std::chrono::system_clock::time_point Timestamp::DateTime() const noexcept {
	return std::chrono::system_clock::time_point(
	    std::chrono::duration_cast<std::chrono::system_clock::duration>(nanos + EpochOffset));
}

Timestamp Timestamp::FromUnixTime(int64_t unixTime) {
	return FromUnix(unixTime, 0);
}

Timestamp Timestamp::Now() noexcept {
	return Timestamp(std::chrono::system_clock::now());
}

std::string Timestamp::MakeTimestampDiffString(const Timestamp& now, const Timestamp& then) {
	const int64_t d = (now - then).count();
	const uint64_t magnitude = d < 0 ? uint64_t(0) - uint64_t(d) : uint64_t(d);
	std::ostringstream out;
	if (d < 0)
		out << '-';
	if (magnitude <= 999) {
		out << magnitude << " ns";
		return out.str();
	}
	out << std::fixed << std::setprecision(3);
	if (magnitude <= 999999)
		out << double(magnitude) / 1e3 << " \u00b5s";
	else if (magnitude <= 999999999)
		out << double(magnitude) / 1e6 << " ms";
	else
		out << double(magnitude) / 1e9 << " s";
	return out.str();
}

std::string Timestamp::ToString() const {
	int64_t seconds = 0;
	int64_t remainder = 0;
	Split(nanos.count(), seconds, remainder);
	const std::time_t unixSeconds = static_cast<std::time_t>(seconds + kEpochSeconds);
	std::tm parts{};
	gmtime_r(&unixSeconds, &parts);
	char text[64];
	std::size_t length = std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
	std::snprintf(text + length, sizeof text - length, ":%06lld", static_cast<long long>(remainder / 1000));
	return text;
}

void Timestamp::ToProtobuf(google::protobuf::Timestamp& out) const {
	int64_t seconds = 0;
	int64_t remainder = 0;
	Split(nanos.count(), seconds, remainder);
	out.set_seconds(seconds + kEpochSeconds);
	out.set_nanos(static_cast<int32_t>(remainder));
}

Timestamp Timestamp::FromProtobuf(const google::protobuf::Timestamp& in) {
	return FromUnix(in.seconds(), in.nanos());
}

} // namespace Runtime
