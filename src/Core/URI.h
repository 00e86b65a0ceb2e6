#pragma once

#include "Core/UUID.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Core {

// The parsed address of an object in the resolver's tree: segments separated by "/" (a "\"
// escapes a separator), each an object ID optionally followed by "@" and a UUID. A leading
// "/" makes it absolute. The cursor (current depth) is moved along the segments by
// resolution; a freshly parsed URI has it on the last segment.
class URI {
public:
	class InvalidURIException : public std::runtime_error {
	public:
		InvalidURIException() : std::runtime_error("The provided URI was invalid") {}
	};

	struct Segment {
		std::string ID;
		std::optional<Core::UUID> UUID;
	};

	explicit URI(std::string_view text);
	explicit URI(const char* text) : URI(std::string_view(text ? text : "")) {}
	explicit URI(const std::string& text) : URI(std::string_view(text)) {}

	// Parses the text, then sanitises every segment's ID as object IDs are sanitised.
	static URI Sanitize(std::string_view text);

	// The segments joined by "/", each with "@" and its UUID if it has one. The leading "/"
	// of an absolute URI is not written; the root URI gives the empty text.
	std::string ToString() const;

	uint64_t CurrentDepth() const noexcept { return currentDepth; }
	uint64_t MaximumDepth() const noexcept { return maximumDepth; }
	bool AtTop() const noexcept { return currentDepth == 0; }
	bool AtBottom() const noexcept { return currentDepth == maximumDepth; }
	bool GoToDepth(uint64_t newDepth) noexcept;
	bool Up() noexcept;
	bool Down() noexcept;

	const std::string& Current() const noexcept;
	std::optional<Core::UUID> CurrentUUID() const;
	uint64_t CurrentHash() const noexcept;

	bool IsAbsolute() const noexcept { return absolute; }
	bool IsRoot() const noexcept { return absolute && segments.empty(); }
	// The UUID of a relative URI made of "@" and a UUID alone.
	std::optional<Core::UUID> UUIDIfExact() const;

	const std::vector<Segment>& Segments() const noexcept { return segments; }
	const std::vector<uint64_t>& SegmentHashes() const noexcept { return hashes; }

	// The hash that URI segments and object IDs are compared by.
	static uint64_t HashID(std::string_view id) noexcept;

private:
	URI() = default;

	uint64_t currentDepth = 0;
	uint64_t maximumDepth = 0;
	std::vector<Segment> segments;
	bool absolute = false;
	std::vector<uint64_t> hashes;
};

} // namespace Core
