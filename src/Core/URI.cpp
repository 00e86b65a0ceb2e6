#include "Core/URI.h"

#include "Core/ObjectIDValidation.h"
#include "Core/Util/String.h"

#include <functional>

namespace Core {

uint64_t URI::HashID(std::string_view id) noexcept {
	return std::hash<std::string_view>{}(id);
}

URI::URI(std::string_view text) {
	if (text.empty())
		throw InvalidURIException();
	if (text.front() == '/') {
		absolute = true;
		text.remove_prefix(1);
	}
	for (auto& piece : Util::String::SplitCopy(text, '/', '\\')) {
		Segment segment;
		auto at = piece.rfind('@');
		if (at == std::string::npos || (at > 0 && piece[at - 1] == '\\')) {
			segment.ID = std::move(piece);
		} else {
			segment.UUID = Core::UUID(std::string_view(piece).substr(at + 1));
			piece.resize(at);
			segment.ID = std::move(piece);
		}
		hashes.push_back(HashID(segment.ID));
		segments.push_back(std::move(segment));
	}
	if (segments.empty()) {
		if (!absolute)
			throw InvalidURIException();
		return;
	}
	currentDepth = maximumDepth = segments.size() - 1;
}

URI URI::Sanitize(std::string_view text) {
	URI uri(text);
	for (std::size_t i = 0; i < uri.segments.size(); ++i) {
		uri.segments[i].ID = ObjectIDValidation::Sanitize(uri.segments[i].ID);
		uri.hashes[i] = HashID(uri.segments[i].ID);
	}
	return uri;
}

std::string URI::ToString() const {
	std::string out;
	for (std::size_t i = 0; i < segments.size(); ++i) {
		if (i)
			out += '/';
		out += segments[i].ID;
		if (segments[i].UUID) {
			out += '@';
			out += segments[i].UUID->ToString();
		}
	}
	return out;
}

bool URI::GoToDepth(uint64_t newDepth) noexcept {
	if (newDepth > maximumDepth)
		return false;
	currentDepth = newDepth;
	return true;
}

bool URI::Up() noexcept {
	if (currentDepth == 0)
		return false;
	--currentDepth;
	return true;
}

bool URI::Down() noexcept {
	if (currentDepth == maximumDepth)
		return false;
	++currentDepth;
	return true;
}

const std::string& URI::Current() const noexcept {
	static const std::string empty;
	return segments.empty() ? empty : segments[currentDepth].ID;
}

std::optional<Core::UUID> URI::CurrentUUID() const {
	if (segments.empty())
		return std::nullopt;
	return segments[currentDepth].UUID;
}

uint64_t URI::CurrentHash() const noexcept {
	return hashes.empty() ? 0 : hashes[currentDepth];
}

std::optional<Core::UUID> URI::UUIDIfExact() const {
	if (absolute || segments.size() != 1 || !segments[0].ID.empty())
		return std::nullopt;
	return segments[0].UUID;
}

} // namespace Core
