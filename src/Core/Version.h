#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Core {

// A version identifier "Major.Minor.Release", optionally followed by the build suffix
// "~BranchOrType.CommitsAhead.gGitHash". Equality and order look at the three numbers only.
class Version {
public:
	Version(uint32_t major, uint32_t minor, uint32_t release, std::optional<std::string> branchOrType = std::nullopt,
	        std::optional<uint32_t> commitsAhead = std::nullopt, std::optional<std::string> gitHash = std::nullopt)
	    : Major(major), Minor(minor), Release(release), BranchOrType(std::move(branchOrType)), CommitsAhead(commitsAhead),
	      GitHash(std::move(gitHash)) {}

	// Throws "Unknown version string format" for a malformed text, and the errors of
	// Core::Util::String::To for a number field that does not convert.
	static Version FromString(std::string_view text);
	// The version of the running build.
	static Version ThisBuild();

	std::string ToString() const;

	bool operator==(const Version& rhs) const noexcept {
		return Major == rhs.Major && Minor == rhs.Minor && Release == rhs.Release;
	}
	std::strong_ordering operator<=>(const Version& rhs) const noexcept {
		if (auto c = Major <=> rhs.Major; c != 0)
			return c;
		if (auto c = Minor <=> rhs.Minor; c != 0)
			return c;
		return Release <=> rhs.Release;
	}

	uint32_t Major;
	uint32_t Minor;
	uint32_t Release;
	std::optional<std::string> BranchOrType;
	std::optional<uint32_t> CommitsAhead;
	std::optional<std::string> GitHash;
};

} // namespace Core
