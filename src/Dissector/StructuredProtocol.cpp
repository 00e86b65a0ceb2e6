#include "Dissector/StructuredProtocol.h"

#include "Core/Logger.h"
#include "Dissector/ConstDissecting.h"
#include "Dissector/Dissecting.h"
#include "Dissector/Message.h"
#include "Dissector/NumericText.h"

#include <algorithm>
#include <sstream>

namespace Dissector {

using VariableType = Expression::Token::VariableType;
using LoopType = FieldDefinition::LoopType;

// Sector.

void Sector::AddField(const std::shared_ptr<FieldDefinitionImpl>& field, const Core::Numeric& offset) {
	const auto& length = field->GetLength();
	bool hasChildren = !field->GetChildren().empty();
	// A field with children covers its extent only when all of them stand in this sector; the
	// protocol's layout tells (Cover), so a group is not counted twice over its later sectors.
	if (length->IsConstant() && field->IsStaticallyEnabled()) {
		if (!hasChildren)
			Cover(offset + length->GetStaticValue());
	} else if (!hasChildren) {
		sizeExpression = length;
	}
	uint64_t fieldDepth = field->GetDepth();
	if (fields.empty())
		depth = minimumDepth = fieldDepth;
	else
		minimumDepth = std::min(minimumDepth, fieldDepth);
	fields.push_back({field, offset});
	if (field->TagRef()) {
		tags.Store(*field->TagRef(), fields.back());
		if (field->HasDynamicSize())
			dynamicallySized.push_back(fields.size() - 1);
	}
}

void Sector::Cover(const Core::Numeric& end) {
	if (!(end < staticSize))
		staticSize = end;
}

std::optional<Core::Numeric> Sector::Size(const Dissecting& dissecting) const {
	if (!sizeExpression)
		return staticSize;
	auto value = sizeExpression->GetValue(dissecting);
	if (!value)
		return std::nullopt;
	return *value + staticSize;
}

// Field name index.

FieldNameIndex::FieldNameIndex(const std::vector<std::shared_ptr<Sector>>& sectors) {
	TagSet seen;
	for (const auto& sector : sectors) {
		for (const auto& entry : sector->Fields()) {
			const Tag* tag = entry.field->TagRef();
			if (!tag)
				continue;
			for (const Tag* name : tag->AliasesRef()) {
				// The name alone: a lookup by a tag without aliases searches for that name only.
				auto single = Tag::New(name->String());
				if (seen.Contains(*single))
					continue;
				seen.Add(*single);
				Slots perSector(sectors.size(), nullptr);
				for (size_t s = 0; s < sectors.size(); ++s)
					perSector[s] = sectors[s]->FindTag(*single);
				slots.push_back(std::move(perSector));
				keep.push_back(std::move(single));
			}
		}
	}
	size_t size = 8;
	while (size < keep.size() * 2)
		size *= 2;
	buckets.resize(size);
	mask = size - 1;
	for (size_t i = 0; i < keep.size(); ++i)
		Insert(keep[i].get(), i);
}

void FieldNameIndex::Insert(const Tag* name, size_t slot) {
	const uint64_t hash = name->NameHash();
	size_t i = hash & mask;
	while (buckets[i].name)
		i = (i + 1) & mask;
	buckets[i] = Bucket{hash, name, slot};
}

// Sector instances.

SectorInstance::SectorInstance(Core::Numeric startIn, std::optional<Core::Numeric> sizeIn, std::shared_ptr<Sector> sectorIn,
                               const Dissecting& dissecting)
    : start(std::move(startIn)), size(std::move(sizeIn)), sector(std::move(sectorIn)) {
	for (size_t position : sector->DynamicallySized()) {
		const auto& entry = sector->Fields()[position];
		const auto& length = entry.field->GetLength();
		// The sector's size was just computed from this expression: no second evaluation.
		if (size && length == sector->SizeExpression()) {
			StoreLength(*entry.field->TagRef(), *size - sector->StaticSize());
			continue;
		}
		if (auto value = length->GetValue(dissecting))
			StoreLength(*entry.field->TagRef(), std::move(*value));
	}
}

std::optional<Core::Numeric> SectorInstance::GetVariable(const Tag& tag, VariableType variable, Dissecting& dissecting) const {
	const auto* entry = sector->FindTag(tag);
	if (!entry)
		return std::nullopt;
	return GetVariable(*entry, tag, variable, dissecting);
}

std::optional<Core::Numeric> SectorInstance::GetVariable(const Sector::FieldEntry& entry, const Tag& tag, VariableType variable,
                                                         Dissecting& dissecting) const {
	Core::Numeric fieldStart = start + entry.offset;
	auto length = [&](Dissecting& run) -> std::optional<Core::Numeric> {
		if (auto stored = FindLength(tag))
			return stored;
		ConstDissecting view(fieldStart, run);
		return entry.field->GetLength()->GetValue(view);
	};
	switch (variable) {
	case VariableType::Start:
		return fieldStart;
	case VariableType::Length:
		return length(dissecting);
	case VariableType::End: {
		auto l = length(dissecting);
		if (!l)
			return std::nullopt;
		return fieldStart + *l;
	}
	case VariableType::Value: {
		ConstDissecting view(fieldStart, dissecting);
		auto l = length(view);
		return entry.field->ReadValue(fieldStart, l, view);
	}
	default:
		return std::nullopt;
	}
}

std::shared_ptr<FieldInstance> SectorInstance::GetChild(const Tag& tag, const std::shared_ptr<Dissecting>& dissecting) const {
	const auto* entry = sector->FindTag(tag);
	if (!entry)
		return nullptr;
	auto s = GetVariable(tag, VariableType::Start, *dissecting);
	auto l = GetVariable(tag, VariableType::Length, *dissecting);
	if (!s)
		return nullptr;
	return entry->field->NewInstance(*s, l, dissecting);
}

std::optional<Core::Numeric> SectorInstance::End() const {
	if (!size)
		return std::nullopt;
	return start + *size;
}

std::shared_ptr<SectorInstance> NewInstance(Sector& sector, const Dissecting& dissecting, const std::optional<Core::Numeric>& size) {
	std::shared_ptr<Sector> shared = sector.shared_from_this();
	return std::make_shared<SectorInstance>(dissecting.CurrentBit(), size, std::move(shared), dissecting);
}

namespace {

const Sector::State* GetSectorState(const Sector& sector, const Dissecting& dissecting) {
	return dynamic_cast<const Sector::State*>(dissecting.GetMessageState(&sector));
}

} // namespace

void SetState(const Sector& sector, Dissecting& dissecting, std::optional<Core::Numeric> value) {
	// A loop's progress changes at every pass: the state the run holds takes the new value.
	if (value) {
		if (auto* held = const_cast<Sector::State*>(GetSectorState(sector, dissecting))) {
			held->value = std::move(*value);
			return;
		}
	}
	dissecting.SetMessageState(&sector, value ? std::make_unique<Sector::State>(std::move(*value)) : nullptr);
}

Sector* Follow(Sector& sector, const std::shared_ptr<Dissecting>& dissecting, const std::optional<Core::Numeric>& size,
               Sector* target) {
	FieldDefinitionImpl& head = sector.Head();
	if (!head.IsBranching()) {
		if (size)
			dissecting->AdvanceCurrentBit(*size);
		return target;
	}
	if (auto index = head.SelectBranch(*dissecting)) {
		if (size)
			dissecting->AdvanceCurrentBit(*size);
		const auto& branches = sector.Branches();
		return *index < branches.size() ? branches[*index] : nullptr;
	}
	Core::Numeric before = dissecting->CurrentBit();
	if (head.TagRef())
		HandOver(dissecting, *head.TagRef());
	if (size)
		dissecting->SetCurrentBit(before + *size);
	return target;
}

Sector* Step(Sector& sector, StructuredInstance& instance, const std::shared_ptr<Dissecting>& dissecting) {
	FieldDefinitionImpl& head = sector.Head();
	auto size = sector.Size(*dissecting);
	auto visit = NewInstance(sector, *dissecting, size);
	if (instance.lastSectorProvisional && !instance.sectors.empty())
		instance.sectors.pop_back();
	instance.sectors.push_back(std::move(visit));
	instance.lastSectorProvisional = true;

	auto enabled = head.GetEnabled()->GetValue(*dissecting);
	if (!enabled)
		return nullptr;
	if (enabled->IsZero())
		return sector.Skip();

	auto whileLoop = [&]() -> Sector* {
		auto condition = head.GetLoop()->GetValue(*dissecting);
		if (!condition)
			return nullptr;
		if (condition->IsNonZero()) {
			instance.lastSectorProvisional = false;
			return Follow(sector, dissecting, size, sector.Next());
		}
		// The loop ends: its mark is cleared so that a later entry starts afresh, and the visit,
		// not taken, leaves the cursor where the loop ended.
		SetState(sector, *dissecting, std::nullopt);
		return sector.LoopExit();
	};

	switch (head.GetLoopType()) {
	case LoopType::Once:
		instance.lastSectorProvisional = false;
		return Follow(sector, dissecting, size, sector.Next());
	case LoopType::WhileLoop:
		return whileLoop();
	case LoopType::DoWhileLoop:
		if (GetSectorState(sector, *dissecting))
			return whileLoop();
		SetState(sector, *dissecting, Core::Numeric(int32_t{1}));
		instance.lastSectorProvisional = false;
		return Follow(sector, dissecting, size, sector.Next());
	case LoopType::ForLoop: {
		const auto* state = GetSectorState(sector, *dissecting);
		Core::Numeric count = state ? state->value : Core::Numeric(int32_t{0});
		auto limit = head.GetLoop()->GetValue(*dissecting);
		if (!limit)
			return nullptr;
		if (count < *limit) {
			SetState(sector, *dissecting, count + Core::Numeric(int32_t{1}));
			instance.lastSectorProvisional = false;
			return Follow(sector, dissecting, size, sector.Next());
		}
		SetState(sector, *dissecting, Core::Numeric(int32_t{0}));
		return sector.LoopExit();
	}
	case LoopType::Fill: {
		const auto* state = GetSectorState(sector, *dissecting);
		Core::Numeric end(int32_t{0});
		if (state) {
			end = state->value;
		} else {
			auto length = head.GetLength()->GetValue(*dissecting);
			if (!length)
				return nullptr;
			end = dissecting->CurrentBit() + Core::Numeric(length->To<uint64_t>());
			SetState(sector, *dissecting, end);
		}
		Core::Numeric position = dissecting->CurrentBit();
		Core::Numeric bound(end.To<uint64_t>());
		if (!(position < bound)) {
			// Nothing of the region is left: the loop ends where the region does.
			SetState(sector, *dissecting, std::nullopt);
			return sector.LoopExit();
		}
		if (size)
			position += *size;
		if (position <= bound)
			instance.lastSectorProvisional = false;
		if (position < bound)
			return Follow(sector, dissecting, size, sector.Next());
		// The region is filled: its end is cleared so that a later entry measures afresh.
		SetState(sector, *dissecting, std::nullopt);
		return Follow(sector, dissecting, size, sector.LoopExit());
	}
	default:
		return nullptr;
	}
}

// Structured instance.

const SectorInstance* StructuredInstance::LastSectorInstance() const {
	if (sectors.empty())
		return nullptr;
	if (sectors.back())
		return sectors.back().get();
	if (sectors.size() >= 2)
		return sectors[sectors.size() - 2].get();
	return nullptr;
}

std::optional<Core::Numeric> StructuredInstance::End() const {
	const auto* last = LastSectorInstance();
	if (!last)
		return start;
	return last->End();
}

std::optional<Core::Numeric> StructuredInstance::Value() const {
	if (sectors.empty() || sectors.back())
		return std::nullopt;
	const auto* last = LastSectorInstance();
	if (!last)
		return std::nullopt;
	auto e = last->End();
	if (!e)
		return std::nullopt;
	return dissecting->GetRangeValue(start.To<uint64_t>(), e->To<uint64_t>(), true);
}

std::string StructuredInstance::AsString(const FormatTypes& formatBitField) const {
	auto v = Value();
	auto n = Size();
	std::ostringstream out;
	if (v) {
		switch (static_cast<int32_t>(formatBitField)) {
		case DEFAULT:
		case HEX:
			out << "0x";
			WriteNumericHex(out, *v, n ? static_cast<int64_t>((*n / Core::Numeric(int32_t{4})).To<uint64_t>()) : 0);
			break;
		case DECIMAL:
			WriteNumericDecimal(out, *v);
			break;
		case TRUE_FALSE:
			WriteNumericTrueFalse(out, *v);
			break;
		default:
			break;
		}
		return out.str();
	}
	std::optional<Core::Numeric> partial;
	if (const auto* last = LastSectorInstance()) {
		if (auto e = last->End())
			partial = dissecting->GetRangeValue(start.To<uint64_t>(), e->To<uint64_t>(), true);
	}
	out << "0x";
	WriteNumericHex(out, partial ? *partial : Core::Numeric(int32_t{0}), 0);
	out << "????";
	return out.str();
}

std::shared_ptr<Message> StructuredInstance::SourceMessage() const {
	return Message::New(dissecting);
}

std::shared_ptr<const FieldInstance> StructuredInstance::GetChild(const Dissector::Tag& tag) const {
	if (knownTags && !knownTags->Contains(tag))
		return nullptr;
	for (auto it = sectors.rbegin(); it != sectors.rend(); ++it) {
		if (!*it)
			continue;
		auto child = (*it)->GetChild(tag, dissecting);
		if (!child)
			continue;
		auto e = child->End();
		Core::Numeric bits(static_cast<uint64_t>(dissecting->CurrentData().size()) * 8);
		if (!e || bits >= *e)
			return child;
		return nullptr;
	}
	return nullptr;
}

std::optional<Core::Numeric> StructuredInstance::Variable(const Dissector::Tag& tag, VariableType variable) const {
	if (nameIndex && !tag.HasAliases()) {
		// One name: the index says at once which sectors hold it.
		const auto* slots = nameIndex->Find(tag);
		if (!slots)
			return std::nullopt;
		for (auto it = sectors.rbegin(); it != sectors.rend(); ++it) {
			if (!*it)
				continue;
			const auto* entry = (*slots)[(*it)->GetSector()->Index()];
			if (!entry)
				continue;
			if (auto answer = (*it)->GetVariable(*entry, tag, variable, *dissecting))
				return answer;
		}
		return std::nullopt;
	}
	if (knownTags && !knownTags->Contains(tag))
		return std::nullopt;
	for (auto it = sectors.rbegin(); it != sectors.rend(); ++it) {
		if (!*it)
			continue;
		if (auto answer = (*it)->GetVariable(tag, variable, *dissecting))
			return answer;
	}
	return std::nullopt;
}

std::optional<Core::Numeric> StructuredInstance::GetChildValue(const Dissector::Tag& tag) const {
	return Variable(tag, VariableType::Value);
}

std::optional<Core::Numeric> StructuredInstance::GetChildSize(const Dissector::Tag& tag) const {
	return Variable(tag, VariableType::Length);
}

std::optional<Core::Numeric> StructuredInstance::GetChildStart(const Dissector::Tag& tag) const {
	return Variable(tag, VariableType::Start);
}

std::optional<Core::Numeric> StructuredInstance::GetChildEnd(const Dissector::Tag& tag) const {
	return Variable(tag, VariableType::End);
}

std::vector<std::shared_ptr<const FieldInstance>> StructuredInstance::Children() const {
	if (sectors.empty() || !sectors.front())
		return {};
	std::vector<std::shared_ptr<FieldInstance>> stack;
	Core::Numeric dataBits(static_cast<uint64_t>(dissecting->CurrentData().size()) * 8);
	for (const auto& visit : sectors) {
		if (!visit)
			break;
		for (const auto& entry : visit->GetSector()->Fields()) {
			Core::Numeric fieldStart = entry.offset + visit->Start();
			std::optional<Core::Numeric> size;
			if (entry.field->TagRef())
				size = visit->GetVariable(*entry.field->TagRef(), VariableType::Length, *dissecting);
			auto child = entry.field->NewInstance(fieldStart, size, dissecting);
			// An instance whose bits run past the data is left out, with everything below it, as
			// GetChild leaves it out: a walk of the tree meets only fields whose bytes exist.
			auto childEnd = child->End();
			bool outside = childEnd && dataBits < *childEnd;
			uint64_t depth = entry.field->GetDepth();
			while (!stack.empty()) {
				if (depth >= stack.size()) {
					auto* parent = dynamic_cast<StructuredProtocolFieldInstance*>(stack.back().get());
					if (parent && !outside)
						parent->AddChild(child);
					break;
				}
				stack.pop_back();
			}
			stack.push_back(std::move(child));
		}
	}
	if (stack.empty())
		return {};
	return stack.front()->Children();
}

// Structured protocol.

StructuredProtocol::StructuredProtocol(const std::shared_ptr<FieldDefinitionImpl>& root)
    : FieldImpl(root->LongName(), root->ShortName(), "") {
	SetTag(root->Tag());
	sectors.push_back(std::make_shared<Sector>());
	uint64_t offset = 0;
	Place(root, offset);
	if (sectors.back()->Empty())
		sectors.pop_back();
	if (sectors.empty())
		throw std::invalid_argument("A protocol needs at least one enabled field");
	for (const auto& sector : sectors)
		for (const auto& entry : sector->Fields())
			if (entry.field->TagRef())
				knownTags->Add(*entry.field->TagRef());
	for (size_t s = 0; s < sectors.size(); ++s)
		sectors[s]->SetIndex(s);
	nameIndex = std::make_shared<const FieldNameIndex>(sectors);
	uint64_t topDepth = sectors.front()->Depth();
	for (size_t s = 0; s < sectors.size(); ++s)
		if (s == 0 || sectors[s]->Depth() <= topDepth)
			Link(s, sectors.size(), std::nullopt);
}

// `offset` is where the next field goes in the last sector.
void StructuredProtocol::Place(const std::shared_ptr<FieldDefinitionImpl>& field, uint64_t& offset) {
	if (field->IsStaticallyDisabled()) {
		// Left out, but a field of known size still takes its place.
		if (!field->HasDynamicSize())
			offset += field->GetLength()->GetStaticValue().To<uint64_t>();
		return;
	}
	// A repeating field always opens a sector: the walk repeats sectors, never parts of one.
	if (!field->HasDynamicPlacement() && !field->HasDynamicSize() && !field->IsBranching() &&
	    field->GetLoopType() == FieldDefinition::LoopType::Once) {
		if (sectors.back()->Empty())
			offset = 0;
		LayOut(field, offset);
		return;
	}
	if (!sectors.back()->Empty())
		sectors.push_back(std::make_shared<Sector>());
	offset = 0;
	LayOut(field, offset);
	if (!sectors.back()->Empty())
		sectors.push_back(std::make_shared<Sector>());
	offset = 0;
}

void StructuredProtocol::LayOut(const std::shared_ptr<FieldDefinitionImpl>& field, uint64_t& offset) {
	Sector* home = sectors.back().get();
	uint64_t fieldStart = offset;
	home->AddField(field, Core::Numeric(fieldStart));
	for (const auto& child : field->GetChildren()) {
		if (const auto& childStart = child->GetStart(); childStart && sectors.back().get() == home)
			offset = fieldStart + childStart->GetStaticValue().To<uint64_t>();
		Place(child, offset);
	}
	const auto& length = field->GetLength();
	if (sectors.back().get() != home || !length->IsConstant())
		return;
	uint64_t end = fieldStart + length->GetStaticValue().To<uint64_t>();
	// A filling field's length is its region, not the size of one pass.
	if (field->GetLoopType() == FieldDefinition::LoopType::Fill)
		return;
	if (!field->GetChildren().empty() && field->IsStaticallyEnabled())
		home->Cover(Core::Numeric(end));
	offset = end;
}

void StructuredProtocol::Link(size_t s, size_t rangeEnd, std::optional<size_t> continuation) {
	Sector& sector = *sectors[s];
	size_t n = s + 1;
	while (n < rangeEnd && sectors[n]->Depth() > sector.Depth())
		++n;
	std::optional<size_t> follower = n < rangeEnd ? std::optional<size_t>(n) : continuation;
	Sector* target = follower ? sectors[*follower].get() : nullptr;
	bool subtreeEmpty = n == s + 1;

	if (sector.HeadIsBranch()) {
		if (target)
			sector.SetNext(target);
	} else if (sector.HeadLoops() && subtreeEmpty) {
		sector.SetNext(&sector);
	} else if (s + 1 < rangeEnd) {
		sector.SetNext(sectors[s + 1].get());
	} else if (target) {
		// The end of a range goes on with what follows the range.
		sector.SetNext(target);
	}
	if (sector.HeadEnableIsDynamic() && target)
		sector.SetSkip(target);
	if (sector.HeadLoops()) {
		sectors[n - 1]->SetNext(&sector);
		if (target)
			sector.SetLoopExit(target);
	}
	std::vector<size_t> children;
	for (size_t k = s + 1; k < n; ++k)
		if (sectors[k]->Depth() == sector.Depth() + 1)
			children.push_back(k);
	if (sector.HeadIsBranch()) {
		// One branch per child definition, in the order SelectBranch counts them; a child left
		// out of the layout (statically disabled) goes on with what follows the branching field.
		size_t next = 0;
		for (const auto& child : sector.Head().GetChildren()) {
			if (child->IsStaticallyDisabled())
				sector.AddBranch(target);
			else
				sector.AddBranch(next < children.size() ? sectors[children[next++]].get() : nullptr);
		}
	}
	for (size_t i = 0; i < children.size(); ++i) {
		size_t k = children[i];
		size_t end = n;
		if (sector.HeadIsBranch())
			end = i + 1 < children.size() ? children[i + 1] : n;
		// After its subtree a child goes on with what follows this sector's subtree: the loop head
		// again, or this sector's own follower. A branch's range ends where the next branch
		// begins, which is no follower of it.
		std::optional<size_t> childContinuation = sector.HeadLoops() ? std::optional<size_t>(s) : follower;
		Link(k, end, childContinuation);
	}
}

namespace {

// The bounds of one walk. Kept per protocol state, so each run logs at most once per protocol.
struct WalkGuard {
	uint64_t visits = 0;
	uint64_t limit = 0;
	uint64_t lastCursor = 0;
	boost::container::small_vector<const Sector*, 16> sinceProgress;
};

} // namespace

void StructuredProtocol::Dissect(const std::shared_ptr<Dissecting>& dissecting) {
	auto* state = dynamic_cast<State*>(dissecting->GetMessageState(this));
	if (!state) {
		auto fresh = std::make_unique<State>();
		fresh->sector = sectors.front().get();
		state = fresh.get();
		dissecting->SetMessageState(this, std::move(fresh));
	}
	StructuredInstance* instance = state->instance;
	if (instance && !state->sector)
		return; // complete in this run
	if (!instance) {
		auto made = std::make_shared<StructuredInstance>(dissecting->CurrentBit(), sectors.front()->Fields().front().field,
		                                                 dissecting);
		made->knownTags = knownTags;
		made->nameIndex = nameIndex;
		instance = made.get();
		dissecting->AddProtocolInstance(made);
	}
	Sector* sector = state->sector;
	uint64_t dataBits = static_cast<uint64_t>(dissecting->CurrentData().size()) * 8;
	WalkGuard guard;
	guard.limit = dataBits + MaxExtraVisits;
	guard.lastCursor = dissecting->CurrentBit().To<uint64_t>();
	const char* stopped = nullptr;
	while (sector) {
		uint64_t cursor = dissecting->CurrentBit().To<uint64_t>();
		if (cursor > dataBits) {
			stopped = "passed the end of the data";
			break;
		}
		if (cursor != guard.lastCursor) {
			guard.lastCursor = cursor;
			guard.sinceProgress.clear();
		}
		if (std::find(guard.sinceProgress.begin(), guard.sinceProgress.end(), sector) != guard.sinceProgress.end()) {
			stopped = "made no progress";
			break;
		}
		if (++guard.visits > guard.limit) {
			stopped = "reached its visit limit";
			break;
		}
		guard.sinceProgress.push_back(sector);
		sector = Step(*sector, *instance, dissecting);
	}
	if (stopped) {
		Core::Log("Dissector").w() << "Protocol " << (TagRef() ? TagRef()->String() : std::string()) << " stopped: its walk "
		                           << stopped;
	}
	if (instance->lastSectorProvisional && !instance->sectors.empty())
		instance->sectors.pop_back();
	instance->sectors.push_back(nullptr);
	instance->lastSectorProvisional = false;
	state->sector = nullptr;
	state->instance = instance;
}

} // namespace Dissector
