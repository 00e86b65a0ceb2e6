#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace google::protobuf {
class Timestamp;
}

namespace Runtime {

// Represents a signal point value timestamp: signed nanoseconds since 2007-01-01 00:00:00 UTC.
// Texts are always UTC. A timestamp of 0 on a point means that the point is not stamped yet.
class Timestamp {
public:
	// From the Unix epoch to 2007-01-01 00:00:00 UTC.
	static constexpr std::chrono::nanoseconds EpochOffset{INT64_C(1167609600000000000)};

	constexpr Timestamp() noexcept = default;
	constexpr explicit Timestamp(std::chrono::nanoseconds nanosSince1Jan2007) noexcept : nanos(nanosSince1Jan2007) {}
	explicit Timestamp(std::chrono::system_clock::time_point timePoint) noexcept;

	constexpr std::chrono::nanoseconds NanosSince1Jan2007() const noexcept { return nanos; }
	std::chrono::system_clock::time_point DateTime() const noexcept;

	// Whole seconds since the Unix epoch; std::out_of_range beyond the representable range.
	static Timestamp FromUnixTime(int64_t unixTime);
	// The wall clock's current time.
	static Timestamp Now() noexcept;

	// now - then as "12 ns", "1.500 µs", "3.250 ms" or "-2.500 s".
	static std::string MakeTimestampDiffString(const Timestamp& now, const Timestamp& then);
	// "YYYY/MM/DD HH:MM:SS:uuuuuu" in UTC, microseconds rounded down.
	std::string ToString() const;

	constexpr bool operator==(const Timestamp&) const noexcept = default;
	constexpr std::chrono::nanoseconds operator-(const Timestamp& rhs) const noexcept { return nanos - rhs.nanos; }
	constexpr Timestamp operator+(std::chrono::nanoseconds d) const noexcept { return Timestamp(nanos + d); }
	constexpr Timestamp operator-(std::chrono::nanoseconds d) const noexcept { return Timestamp(nanos - d); }
	constexpr Timestamp& operator+=(std::chrono::nanoseconds d) noexcept {
		nanos += d;
		return *this;
	}
	constexpr Timestamp& operator-=(std::chrono::nanoseconds d) noexcept {
		nanos -= d;
		return *this;
	}

	void ToProtobuf(google::protobuf::Timestamp& out) const;
	// std::out_of_range for instants the nanosecond count cannot hold.
	static Timestamp FromProtobuf(const google::protobuf::Timestamp& in);

private:
	std::chrono::nanoseconds nanos{0};
};

} // namespace Runtime
