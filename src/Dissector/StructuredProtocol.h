#pragma once

#include "Dissector/Engine.h"
#include "Dissector/Field.h"
#include "Dissector/FieldDefinition.h"
#include "Dissector/Tag.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Dissector {

// Tags compared by name: the same hashes and the same text.
struct TagNameHash {
	size_t operator()(const Tag* tag) const { return static_cast<size_t>(tag->NameHash()); }
};
struct TagNameEqual {
	bool operator()(const Tag* a, const Tag* b) const { return Tag::SameName(*a, *b); }
};

// A map keyed by tags in which an entry is reachable under its tag and every alias of it, found
// by name, so separately made tags of one name find each other. Storing under a tag already held
// first removes every key of the entry found (only keys of that entry: an alias held by another
// entry stays with it). Small by design (the fields of one sector): keys are searched in order,
// hashes first. Keeps the tags it was given alive.
template <class Value>
class TagKeyedMap {
public:
	// The tag must be owned by a std::shared_ptr, as every tag is.
	void Store(const Tag& tag, Value value) {
		if (auto found = Slot(tag)) {
			size_t entry = keys[*found].second;
			keys.erase(std::remove_if(keys.begin(), keys.end(), [entry](const auto& key) { return key.second == entry; }), keys.end());
		}
		size_t entry = entries.size();
		entries.push_back({std::static_pointer_cast<const Tag>(tag.shared_from_this()), std::move(value)});
		const Tag* owner = entries.back().owner.get();
		keys.emplace_back(owner, entry);
		for (const Tag* key : owner->AliasesRef())
			if (!Slot(*key))
				keys.emplace_back(key, entry);
	}
	// The tag itself first, then its aliases.
	const Value* Find(const Tag& tag) const {
		if (keys.empty())
			return nullptr;
		for (const Tag* name : tag.AliasesRef())
			if (auto slot = Slot(*name))
				return &entries[keys[*slot].second].value;
		return nullptr;
	}

private:
	struct Entry {
		std::shared_ptr<const Tag> owner;
		Value value;
	};
	std::optional<size_t> Slot(const Tag& key) const {
		for (size_t i = 0; i < keys.size(); ++i)
			if (Tag::SameName(*keys[i].first, key))
				return i;
		return std::nullopt;
	}
	// Most maps hold the one or two data-dependent fields of a sector: no allocation for those.
	boost::container::small_vector<Entry, 2> entries;
	boost::container::small_vector<std::pair<const Tag*, size_t>, 4> keys;
};

// A set of tags in which a tag is found by its own name or any alias.
class TagSet {
public:
	void Add(const Tag& tag) {
		keep.push_back(std::static_pointer_cast<const Tag>(tag.shared_from_this()));
		for (const Tag* name : tag.AliasesRef())
			names.insert(name);
	}
	bool Contains(const Tag& tag) const {
		for (const Tag* name : tag.AliasesRef())
			if (names.count(name))
				return true;
		return false;
	}

private:
	std::vector<std::shared_ptr<const Tag>> keep;
	std::unordered_set<const Tag*, TagNameHash, TagNameEqual> names;
};

class StructuredInstance;

// A run of fields of a structured protocol whose offsets from the sector's start are known
// before the data is seen. The head field (the first) decides by its enable expression, loop
// type and branches where the walk goes next. Links do not own: the protocol's sector list
// owns every sector. Built once with the protocol; only read during dissection, from any thread.
class Sector : public std::enable_shared_from_this<Sector> {
public:
	struct FieldEntry {
		std::shared_ptr<FieldDefinitionImpl> field;
		Core::Numeric offset;
	};
	// A sector's per-run loop progress, kept in the run under the sector's address.
	class State final : public Dissector::State {
	public:
		explicit State(Core::Numeric value) : value(std::move(value)) {}
		Core::Numeric value;
	};

	void AddField(const std::shared_ptr<FieldDefinitionImpl>& field, const Core::Numeric& offset);
	// Raises the static size to the end when it lies beyond it.
	void Cover(const Core::Numeric& end);
	// The size for this run: the static size, plus the size expression's value when there is one
	// (no value: none).
	std::optional<Core::Numeric> Size(const Dissecting& dissecting) const;
	const FieldEntry* FindTag(const Tag& tag) const { return tags.Find(tag); }

	void SetNext(Sector* sector) { if (!next) next = sector; }
	void SetLoopExit(Sector* sector) { if (!loopExit) loopExit = sector; }
	void SetSkip(Sector* sector) { if (!skip) skip = sector; }
	void AddBranch(Sector* sector) { branches.push_back(sector); }
	bool HeadLoops() const { return Head().GetLoopType() != FieldDefinition::LoopType::Once; }
	bool HeadIsBranch() const { return Head().IsBranching(); }
	bool HeadEnableIsDynamic() const { return !Head().GetEnabled()->IsConstant(); }

	FieldDefinitionImpl& Head() const { return *fields.front().field; }
	const std::vector<FieldEntry>& Fields() const { return fields; }
	// The positions in Fields of the fields with a tag whose size depends on the data.
	const std::vector<size_t>& DynamicallySized() const { return dynamicallySized; }
	bool Empty() const { return fields.empty(); }
	Sector* Next() const { return next; }
	Sector* LoopExit() const { return loopExit; }
	Sector* Skip() const { return skip; }
	const std::vector<Sector*>& Branches() const { return branches; }
	uint64_t Depth() const { return depth; }
	uint64_t MinimumDepth() const { return minimumDepth; }
	const Core::Numeric& StaticSize() const { return staticSize; }
	const std::shared_ptr<CompiledExpression>& SizeExpression() const { return sizeExpression; }
	// The sector's place in its protocol's sector list.
	size_t Index() const { return index; }
	void SetIndex(size_t position) { index = position; }

private:
	Core::Numeric staticSize{int32_t{0}};
	std::shared_ptr<CompiledExpression> sizeExpression;
	std::vector<FieldEntry> fields;
	std::vector<size_t> dynamicallySized;
	TagKeyedMap<FieldEntry> tags;
	Sector* next = nullptr;
	Sector* loopExit = nullptr;
	Sector* skip = nullptr;
	std::vector<Sector*> branches;
	uint64_t depth = 0;
	uint64_t minimumDepth = 0;
	size_t index = 0;
};

// Where every name of a protocol's fields (tags and aliases) stands, sector by sector: for a
// name, the entry each sector's FindTag answers for it, null where it answers none. Built once
// with the protocol, so a lookup by a name without aliases costs one hash probe instead of a
// search of every visited sector.
class FieldNameIndex {
public:
	using Slots = std::vector<const Sector::FieldEntry*>;

	explicit FieldNameIndex(const std::vector<std::shared_ptr<Sector>>& sectors);
	// Null when no field of the protocol has the name.
	const Slots* Find(const Tag& name) const {
		const uint64_t hash = name.NameHash();
		for (size_t i = hash & mask;; i = (i + 1) & mask) {
			const Bucket& bucket = buckets[i];
			if (!bucket.name)
				return nullptr;
			if (bucket.hash == hash && Tag::SameName(*bucket.name, name))
				return &slots[bucket.slot];
		}
	}

private:
	// Open addressing over a power-of-two table at most half full.
	struct Bucket {
		uint64_t hash = 0;
		const Tag* name = nullptr;
		size_t slot = 0;
	};
	void Insert(const Tag* name, size_t slot);

	std::vector<std::shared_ptr<const Tag>> keep;
	std::vector<Slots> slots;
	std::vector<Bucket> buckets;
	size_t mask = 0;
};

// One visit of a sector in a run: where it began, its size, the lengths of its data-dependent
// fields as they were when the sector was entered, and the sector. Answers a field's start,
// length, end and value by tag. Belongs to one run.
class SectorInstance {
public:
	SectorInstance(Core::Numeric start, std::optional<Core::Numeric> size, std::shared_ptr<Sector> sector,
	               const Dissecting& dissecting);

	void StoreLength(const Tag& tag, Core::Numeric value) { lengths.Store(tag, std::move(value)); }
	std::optional<Core::Numeric> FindLength(const Tag& tag) const {
		auto* found = lengths.Find(tag);
		return found ? std::optional<Core::Numeric>(*found) : std::nullopt;
	}
	std::optional<Core::Numeric> GetVariable(const Tag& tag, Expression::Token::VariableType variable,
	                                         Dissecting& dissecting) const;
	// The same for the entry the sector's FindTag answered for the tag.
	std::optional<Core::Numeric> GetVariable(const Sector::FieldEntry& entry, const Tag& tag,
	                                         Expression::Token::VariableType variable, Dissecting& dissecting) const;
	std::shared_ptr<FieldInstance> GetChild(const Tag& tag, const std::shared_ptr<Dissecting>& dissecting) const;
	std::optional<Core::Numeric> End() const;
	const Core::Numeric& Start() const { return start; }
	const std::optional<Core::Numeric>& Size() const { return size; }
	const std::shared_ptr<Sector>& GetSector() const { return sector; }

private:
	Core::Numeric start;
	std::optional<Core::Numeric> size;
	TagKeyedMap<Core::Numeric> lengths;
	std::shared_ptr<Sector> sector;
};

std::shared_ptr<SectorInstance> NewInstance(Sector& sector, const Dissecting& dissecting, const std::optional<Core::Numeric>& size);
// Stores the sector's loop progress in the run (null clears it).
void SetState(const Sector& sector, Dissecting& dissecting, std::optional<Core::Numeric> value);
// Moves the cursor past the sector, picks a branch (or hands over at the head's tag when none is
// picked) and answers the sector to visit next.
Sector* Follow(Sector& sector, const std::shared_ptr<Dissecting>& dissecting, const std::optional<Core::Numeric>& size,
               Sector* target);
// One visit: records it in the instance, decides by enable and loop type, answers the next
// sector or null to end the walk.
Sector* Step(Sector& sector, StructuredInstance& instance, const std::shared_ptr<Dissecting>& dissecting);

// The instance of a structured protocol in one run: its start, its root field and the visits of
// its sectors, from which every answer is computed on demand. Listed in the run from the moment
// it is made, so later fields' expressions find earlier fields. One thread at a time.
class StructuredInstance final : public ProtocolInstance {
public:
	StructuredInstance(Core::Numeric start, std::shared_ptr<FieldDefinitionImpl> rootField, std::shared_ptr<Dissecting> run)
	    : start(std::move(start)), rootField(std::move(rootField)), dissecting(std::move(run)) {}

	std::shared_ptr<Dissector::Field> Field() const override { return rootField; }
	std::optional<Core::Numeric> Start() const override { return start; }
	std::optional<Core::Numeric> End() const override;
	std::optional<Core::Numeric> Value() const override;
	std::string AsString(const FormatTypes& formatBitField) const override;
	std::shared_ptr<Message> SourceMessage() const override;
	std::shared_ptr<const FieldInstance> GetChild(const Dissector::Tag& tag) const override;
	std::vector<std::shared_ptr<const FieldInstance>> Children() const override;
	Dissector::Field* FieldRef() const override { return rootField.get(); }
	std::optional<Core::Numeric> GetChildValue(const Dissector::Tag& tag) const override;
	std::optional<Core::Numeric> GetChildSize(const Dissector::Tag& tag) const override;
	std::optional<Core::Numeric> GetChildStart(const Dissector::Tag& tag) const override;
	std::optional<Core::Numeric> GetChildEnd(const Dissector::Tag& tag) const override;

	bool lastSectorProvisional = false;
	std::vector<std::shared_ptr<SectorInstance>> sectors;
	// Every tag (and alias) of the protocol's fields, when known: lookups of other tags answer at
	// once instead of walking the visits.
	std::shared_ptr<const TagSet> knownTags;
	// Where the protocol's field names stand in its sectors, when known.
	std::shared_ptr<const FieldNameIndex> nameIndex;

private:
	const SectorInstance* LastSectorInstance() const;
	std::optional<Core::Numeric> Variable(const Dissector::Tag& tag, Expression::Token::VariableType variable) const;

	Core::Numeric start;
	std::shared_ptr<FieldDefinitionImpl> rootField;
	std::shared_ptr<Dissecting> dissecting;
};

// A protocol laid out from a tree of field definitions into linked sectors, walked sector by
// sector over the data. The layout is computed once in the constructor; afterwards nothing in
// the protocol changes and any number of runs may use it at once (their progress lives in the
// runs). A walk ends when no sector follows, when the cursor passes the data end, when a sector
// is visited again without the cursor having moved, or after (data bits + MaxExtraVisits)
// visits; each of the last three logs one line under "Dissector".
class StructuredProtocol final : public FieldImpl<Protocol> {
public:
	class State final : public Dissector::State {
	public:
		Sector* sector = nullptr;
		StructuredInstance* instance = nullptr;
	};
	static constexpr uint64_t MaxExtraVisits = 1024;

	explicit StructuredProtocol(const std::shared_ptr<FieldDefinitionImpl>& root);
	void Dissect(const std::shared_ptr<Dissecting>& dissecting) override;
	const std::vector<std::shared_ptr<Sector>>& Sectors() const { return sectors; }

private:
	void Place(const std::shared_ptr<FieldDefinitionImpl>& field, uint64_t& offset);
	void LayOut(const std::shared_ptr<FieldDefinitionImpl>& field, uint64_t& offset);
	void Link(size_t s, size_t rangeEnd, std::optional<size_t> continuation);

	std::vector<std::shared_ptr<Sector>> sectors;
	std::shared_ptr<TagSet> knownTags = std::make_shared<TagSet>();
	std::shared_ptr<const FieldNameIndex> nameIndex;
};

} // namespace Dissector
