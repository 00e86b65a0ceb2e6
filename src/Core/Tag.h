#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Core {

// A text that carries its standard string hash, computed whenever the text is set, so that it
// is a cheap key of hash maps. Tags are equal when their hashes and then their texts are equal.
class Tag {
public:
	Tag() : hash(std::hash<std::string>{}(text)) {}
	// A null pointer throws std::logic_error before anything is stored.
	Tag(const char* tag) : text(tag), hash(std::hash<std::string>{}(text)) {}
	Tag(std::string tag) : text(std::move(tag)), hash(std::hash<std::string>{}(text)) {}
	Tag(const Tag&) = default;
	Tag& operator=(const Tag&) = default;
	// A moved-from tag is empty, with the hash of the empty text.
	Tag(Tag&& other) noexcept : text(std::move(other.text)), hash(other.hash) { other.Clear(); }
	Tag& operator=(Tag&& other) noexcept {
		if (this != &other) {
			text = std::move(other.text);
			hash = other.hash;
			other.Clear();
		}
		return *this;
	}

	uint64_t Hash() const noexcept { return hash; }
	const std::string& Text() const noexcept { return text; }
	operator const std::string&() const noexcept { return text; }

	void Set(std::string tag) {
		text = std::move(tag);
		hash = std::hash<std::string>{}(text);
	}
	Tag& assign(std::string tag) {
		Set(std::move(tag));
		return *this;
	}
	bool empty() const noexcept { return text.empty(); }

	bool operator==(const Tag& rhs) const noexcept { return hash == rhs.hash && text == rhs.text; }

private:
	void Clear() noexcept {
		text.clear();
		hash = std::hash<std::string>{}(text);
	}

	std::string text;
	uint64_t hash;
};

} // namespace Core

template <>
struct std::hash<Core::Tag> {
	size_t operator()(const Core::Tag& tag) const noexcept { return tag.Hash(); }
};
