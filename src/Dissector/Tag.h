#pragma once

#include "Core/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Dissector {

// A name the dissector looks things up by: a protocol, a field ("frame.protocol"), a hand-over
// location ("frame.payload") or a reference inside an expression. A tag carries its text, the
// tags of its aliases and two hashes computed once when it is made. Two tags are equal when any
// name of one (the tag itself or an alias) has the same hashes and the same text as any name
// of the other. Tags never change after New returns, so any thread may read and compare them.
class Tag : public Core::Object {
public:
	static std::shared_ptr<Tag> New(std::string val);
	static std::shared_ptr<Tag> New(std::string val, const std::vector<std::string>& aliases);

	// Hash of the text followed by the 13 bytes of the key suffix; the hash of hash containers.
	virtual const uint64_t& KeyHash() const = 0;
	// std::hash of the text.
	virtual const uint64_t& ValueHash() const = 0;
	virtual const std::string& String() const = 0;
	virtual const std::vector<std::shared_ptr<Tag>>& Aliases() const = 0;
	virtual bool operator==(const std::shared_ptr<Tag>& rhs) const = 0;
	virtual bool operator==(const Tag& rhs) const = 0;
	// False for a null pointer.
	virtual bool operator==(const Tag* rhs) const = 0;
	// This tag first, then each alias tag in order.
	virtual const std::vector<Tag*>& AliasesRef() const = 0;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override { return this; }

	// Same hashes and same text: one name, regardless of aliases.
	static bool SameName(const Tag& a, const Tag& b) {
		return a.keyHash == b.keyHash && a.valueHash == b.valueHash && a.String() == b.String();
	}
	// KeyHash without a virtual call, for hash containers on lookup paths.
	uint64_t NameHash() const { return keyHash; }
	bool HasAliases() const { return hasAliases; }
	// operator== without a call for tags without aliases, the common case of field lookups.
	static bool Equal(const Tag& a, const Tag& b) {
		if (!a.hasAliases && !b.hasAliases)
			return SameName(a, b);
		return a == b;
	}

protected:
	// The hashes, kept here as well so that comparisons, which run for every field lookup, read
	// them without a virtual call.
	Tag(uint64_t keyHash, uint64_t valueHash, bool hasAliases)
	    : keyHash(keyHash), valueHash(valueHash), hasAliases(hasAliases) {}

	const uint64_t keyHash;
	const uint64_t valueHash;
	const bool hasAliases;
};

// The only tag implementation.
class TagImpl final : public Tag {
public:
	TagImpl(std::string text, const std::vector<std::string>& aliasTexts);

	const uint64_t& KeyHash() const override { return keyHash; }
	const uint64_t& ValueHash() const override { return valueHash; }
	const std::string& String() const override { return text; }
	const std::vector<std::shared_ptr<Tag>>& Aliases() const override { return aliasTags; }
	bool operator==(const std::shared_ptr<Tag>& rhs) const override { return *this == rhs.get(); }
	bool operator==(const Tag& rhs) const override;
	bool operator==(const Tag* rhs) const override { return rhs != nullptr && *this == *rhs; }
	const std::vector<Tag*>& AliasesRef() const override { return aliasRefs; }

	// The 13 bytes appended to the text for the key hash ("¯\_(ツ)_/¯" in UTF-8).
	static const std::string& KeySuffix();

private:
	std::vector<std::shared_ptr<Tag>> aliasTags;
	std::vector<Tag*> aliasRefs;
	std::string text;
};

} // namespace Dissector
