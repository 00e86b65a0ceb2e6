#pragma once

#include <chrono>
#include <cstdint>

namespace google::protobuf {
class Timestamp;
}

namespace Runtime {

// Nanoseconds since 2007-01-01 00:00:00 UTC.
class Timestamp {
public:
	static constexpr std::chrono::nanoseconds EpochOffset{1167609600000000000LL};

	Timestamp() noexcept = default;
	explicit Timestamp(std::chrono::nanoseconds nanosSince1Jan2007) noexcept : nanos(nanosSince1Jan2007) {}

	std::chrono::nanoseconds NanosSince1Jan2007() const noexcept { return nanos; }
	bool operator==(const Timestamp& other) const noexcept = default;
	std::chrono::nanoseconds operator-(const Timestamp& other) const noexcept { return nanos - other.nanos; }

	void ToProtobuf(google::protobuf::Timestamp& message) const;

private:
	std::chrono::nanoseconds nanos{0};
};

} // namespace Runtime
