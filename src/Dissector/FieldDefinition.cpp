#include "Dissector/FieldDefinition.h"

#include "Dissector/ConstDissecting.h"
#include "Dissector/Dissecting.h"
#include "Dissector/Expression.h"
#include "Dissector/Message.h"
#include "Dissector/NumericText.h"
#include "Dissector/StructuredProtocol.h"

#include <algorithm>

namespace Dissector {

namespace {

std::shared_ptr<CompiledExpression> Compile(const Expression& expression) {
	return std::make_shared<CompiledExpression>(expression);
}

std::shared_ptr<FieldDefinitionImpl> AsImpl(const std::shared_ptr<FieldDefinition>& definition) {
	return std::dynamic_pointer_cast<FieldDefinitionImpl>(definition);
}

} // namespace

const std::type_info& FieldDefinition::GetTypeInfo() const {
	return typeid(FieldDefinition);
}

FieldDefinitionImpl::FieldDefinitionImpl()
    : enabled(std::make_shared<CompiledExpression>(1)), loop(std::make_shared<CompiledExpression>(0)) {}

bool FieldDefinitionImpl::operator==(const Field& other) const {
	return tag == other.Tag();
}

void FieldDefinitionImpl::SetTag(const std::string& tagText, const std::vector<std::string>& aliases) {
	tag = Dissector::Tag::New(tagText, aliases);
}

void FieldDefinitionImpl::SetEnabled(const std::shared_ptr<Expression>& expression) {
	enabled = expression ? Compile(*expression) : std::make_shared<CompiledExpression>(1);
}

void FieldDefinitionImpl::SetLoop(const std::shared_ptr<Expression>& expression) {
	loop = expression ? Compile(*expression) : std::make_shared<CompiledExpression>(0);
}

void FieldDefinitionImpl::SetLength(const std::shared_ptr<Expression>& expression) {
	if (expression)
		length = Compile(*expression);
	else
		length.reset();
}

void FieldDefinitionImpl::SetStart(const std::shared_ptr<Expression>& expression) {
	start = expression ? Compile(*expression) : nullptr;
}

bool FieldDefinitionImpl::IsStaticallyEnabled() const {
	return enabled->IsConstant() && enabled->GetStaticValue().IsNonZero();
}

bool FieldDefinitionImpl::IsStaticallyDisabled() const {
	return enabled->IsConstant() && enabled->GetStaticValue().IsZero();
}

const std::shared_ptr<CompiledExpression>& FieldDefinitionImpl::ConstantZeroLength() {
	static const std::shared_ptr<CompiledExpression> zero = std::make_shared<CompiledExpression>(0);
	return zero;
}

const std::shared_ptr<CompiledExpression>& FieldDefinitionImpl::GetLength() const {
	return length ? *length : ConstantZeroLength();
}

bool FieldDefinitionImpl::HasDynamicPlacement() const {
	if (!enabled->IsConstant() || (start && !start->IsConstant()))
		return true;
	auto owner = parent.lock();
	return owner && owner->IsBranching();
}

bool FieldDefinitionImpl::HasDynamicSize() const {
	return !GetLength()->IsConstant() || !loop->IsConstant();
}

const FieldDefinitionImpl::Children& FieldDefinitionImpl::GetChildren() const {
	static const Children none;
	return none;
}

std::optional<size_t> FieldDefinitionImpl::SelectBranch(const Dissecting&) const {
	return std::nullopt;
}

std::optional<Core::Numeric> FieldDefinitionImpl::ReadValue(const Core::Numeric& startBit, const std::optional<Core::Numeric>& size,
                                                            Dissecting& dissecting) const {
	if (!size)
		return std::nullopt;
	Core::Numeric end = startBit + *size;
	ConstDissecting view(startBit, dissecting);
	return view.GetRangeValue(startBit.To<uint64_t>(), end.To<uint64_t>(), endian == EndianType::Big);
}

uint64_t FieldDefinitionImpl::GetDepth() const {
	uint64_t depth = 0;
	for (auto up = parent.lock(); up; up = up->parent.lock())
		++depth;
	return depth;
}

// Instances.

std::optional<Core::Numeric> LeafFieldInstance::End() const {
	if (!size)
		return std::nullopt;
	return start + *size;
}

std::optional<Core::Numeric> LeafFieldInstance::Value() const {
	auto s = Start();
	auto e = End();
	if (!s || !e)
		return std::nullopt;
	bool big = !field || field->GetEndianType() == FieldDefinition::EndianType::Big;
	return run->GetRangeValue(s->To<uint64_t>(), e->To<uint64_t>(), big);
}

std::shared_ptr<Message> LeafFieldInstance::SourceMessage() const {
	return Message::New(run);
}

std::string IntegerFieldInstance::AsString(const FormatTypes& format) const {
	if (auto integer = std::dynamic_pointer_cast<IntegerFieldImpl>(field); integer && !integer->States().empty())
		return NamedNumericAsString(format, *this, integer->States());
	return NumericAsString(format, *this);
}

std::shared_ptr<const FieldInstance> BranchFieldInstance::GetChild(const Dissector::Tag& wanted) const {
	for (const auto& child : children) {
		auto* childField = child ? child->FieldRef() : nullptr;
		auto* childTag = childField ? childField->TagRef() : nullptr;
		if (childTag && *childTag == wanted)
			return child;
	}
	return nullptr;
}

template <class Instance>
static std::shared_ptr<FieldInstance> Make(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
                                           std::shared_ptr<FieldDefinitionImpl> self, const std::shared_ptr<Dissecting>& run) {
	return std::make_shared<Instance>(start, size, std::move(self), run);
}

// Kinds.

IntegerFieldImpl::IntegerFieldImpl(const std::vector<FieldInstance::State>& given) {
	for (const auto& state : given) {
		auto found = states.find(state.End);
		if (found != states.end())
			found->second = state;
		else
			states.emplace(state.End, state);
	}
}

std::shared_ptr<FieldInstance> IntegerFieldImpl::NewInstance(const Core::Numeric& s, const std::optional<Core::Numeric>& size,
                                                             const std::shared_ptr<Dissecting>& run) {
	return Make<IntegerFieldInstance>(s, size, Self(), run);
}

std::shared_ptr<FieldInstance> FloatFieldImpl::NewInstance(const Core::Numeric& s, const std::optional<Core::Numeric>& size,
                                                           const std::shared_ptr<Dissecting>& run) {
	return Make<LeafFieldInstance>(s, size, Self(), run);
}

std::shared_ptr<FieldInstance> MemoryFieldImpl::NewInstance(const Core::Numeric& s, const std::optional<Core::Numeric>& size,
                                                            const std::shared_ptr<Dissecting>& run) {
	return Make<BranchFieldInstance>(s, size, Self(), run);
}

void MemoryFieldImpl::SetKeyExpression(const Expression& expression) {
	keyExpression = Compile(expression);
}

void MemoryFieldImpl::AddEntry(const Core::Numeric& value, const std::shared_ptr<FieldDefinition>& definition) {
	entries[value] = AsImpl(definition);
}

std::shared_ptr<FieldInstance> FixedLengthStringFieldImpl::NewInstance(const Core::Numeric& s,
                                                                       const std::optional<Core::Numeric>& size,
                                                                       const std::shared_ptr<Dissecting>& run) {
	return Make<LeafFieldInstance>(s, size, Self(), run);
}

NullTermStringFieldImpl::NullTermStringFieldImpl() : stringLength(std::make_shared<StringLenCompiledExpression>(true)) {}

void NullTermStringFieldImpl::SetEndianType(EndianType endianType) {
	stringLength = std::make_shared<StringLenCompiledExpression>(endianType == EndianType::Big);
}

std::shared_ptr<FieldInstance> NullTermStringFieldImpl::NewInstance(const Core::Numeric& s,
                                                                    const std::optional<Core::Numeric>& size,
                                                                    const std::shared_ptr<Dissecting>& run) {
	return Make<LeafFieldInstance>(s, size, Self(), run);
}

// The size runs from the current bit to just past the first zero byte at or after it, or to
// the end of the data when there is none.
std::optional<Core::Numeric> NullTermStringFieldImpl::StringLenCompiledExpression::GetDynamicValue(
    const Dissecting& dissecting) const {
	Core::Numeric current = dissecting.CurrentBit();
	uint64_t startByte = (current / Core::Numeric(int32_t{8})).To<uint64_t>();
	uint64_t startBit = current.To<uint64_t>();
	Core::BytesView data = dissecting.CurrentData();
	const uint8_t* bytes = data.data();
	uint64_t total = data.size();
	uint64_t endBit = total * 8;
	if (startByte < total) {
		const uint8_t* zero = std::find(bytes + startByte, bytes + total, uint8_t{0});
		if (zero != bytes + total)
			endBit = static_cast<uint64_t>(zero - bytes + 1) * 8;
	}
	return Core::Numeric(endBit > startBit ? endBit - startBit : uint64_t{0});
}

bool GroupFieldImpl::IsStaticallyEnabled() const {
	return std::all_of(children.begin(), children.end(), [](const auto& child) { return child->GetEnabled()->IsConstant(); });
}

const std::shared_ptr<CompiledExpression>& GroupFieldImpl::GetLength() const {
	if (HasExplicitLength())
		return FieldDefinitionImpl::GetLength();
	return summedLength ? summedLength : ConstantZeroLength();
}

std::shared_ptr<FieldInstance> GroupFieldImpl::NewInstance(const Core::Numeric& s, const std::optional<Core::Numeric>& size,
                                                           const std::shared_ptr<Dissecting>& run) {
	return Make<BranchFieldInstance>(s, size, Self(), run);
}

void GroupFieldImpl::AddChild(const std::shared_ptr<FieldDefinition>& definition) {
	auto child = AsImpl(definition);
	if (!child)
		return;
	if (!summedLength)
		summedLength = std::make_shared<CompiledExpression>(*child->GetLength());
	else
		*summedLength += *child->GetLength();
	child->SetParent(Self());
	children.push_back(std::move(child));
}

std::optional<size_t> IfElseFieldImpl::SelectBranch(const Dissecting& dissecting) const {
	for (size_t i = 0; i < branches.size(); ++i) {
		auto value = branches[i].first->GetValue(dissecting);
		// Any non-zero value holds, a negative one too.
		if (value && value->IsNonZero())
			return i;
	}
	if (elseBranch)
		return branches.size();
	return std::nullopt;
}

std::shared_ptr<FieldInstance> IfElseFieldImpl::NewInstance(const Core::Numeric& s, const std::optional<Core::Numeric>& size,
                                                            const std::shared_ptr<Dissecting>& run) {
	return Make<BranchFieldInstance>(s, size, Self(), run);
}

void IfElseFieldImpl::AddBranch(const std::shared_ptr<Expression>& condition, const std::shared_ptr<FieldDefinition>& definition) {
	auto child = AsImpl(definition);
	if (!child)
		return;
	if (condition)
		branches.emplace_back(Compile(*condition), child);
	else
		elseBranch = child;
	child->SetParent(Self());
	children.clear();
	for (const auto& branch : branches)
		children.push_back(branch.second);
	if (elseBranch)
		children.push_back(*elseBranch);
}

SwitchFieldImpl::SwitchFieldImpl(const Expression& expression) : switchExpression(Compile(expression)) {}

std::optional<size_t> SwitchFieldImpl::SelectBranch(const Dissecting& dissecting) const {
	auto value = switchExpression->GetValue(dissecting);
	if (value) {
		auto found = caseIndex.find(*value);
		if (found != caseIndex.end())
			return found->second;
	}
	if (defaultCase)
		return cases.size();
	return std::nullopt;
}

std::shared_ptr<FieldInstance> SwitchFieldImpl::NewInstance(const Core::Numeric& s, const std::optional<Core::Numeric>& size,
                                                            const std::shared_ptr<Dissecting>& run) {
	return Make<BranchFieldInstance>(s, size, Self(), run);
}

void SwitchFieldImpl::AddCase(const std::vector<Core::Numeric>& values, const std::shared_ptr<FieldDefinition>& definition) {
	auto child = AsImpl(definition);
	if (!child)
		return;
	for (const auto& value : values) {
		auto found = caseIndex.find(value);
		if (found != caseIndex.end()) {
			cases[found->second] = child;
		} else {
			caseIndex.emplace(value, cases.size());
			cases.push_back(child);
		}
	}
	if (values.empty())
		defaultCase = child;
	child->SetParent(Self());
	children = cases;
	if (defaultCase)
		children.push_back(defaultCase);
}

// Three-pack.

class ThreePackFieldImpl::ThreePackChild::ThreePackChildInstance final : public StructuredProtocolFieldInstance {
public:
	ThreePackChildInstance(Core::Numeric start, std::shared_ptr<ThreePackChild> field, std::shared_ptr<Dissecting> run)
	    : start(std::move(start)), field(std::move(field)), run(std::move(run)) {}

	std::shared_ptr<Dissector::Field> Field() const override { return field; }
	std::optional<Core::Numeric> Start() const override { return start; }
	std::optional<Core::Numeric> End() const override { return start + Core::Numeric(int32_t{8}); }
	std::optional<Core::Numeric> Value() const override {
		return field->ReadValue(start, Core::Numeric(int32_t{8}), *run);
	}
	std::string AsString(const FormatTypes& format) const override { return NumericAsString(format, *this); }
	std::shared_ptr<Message> SourceMessage() const override { return Message::New(run); }
	std::shared_ptr<const FieldInstance> GetChild(const Dissector::Tag&) const override { return nullptr; }
	std::vector<std::shared_ptr<const FieldInstance>> Children() const override { return {}; }
	Dissector::Field* FieldRef() const override { return field.get(); }

private:
	Core::Numeric start;
	std::shared_ptr<ThreePackChild> field;
	std::shared_ptr<Dissecting> run;
};

ThreePackFieldImpl::ThreePackChild::ThreePackChild(const FieldDefinitionImpl& source, uint64_t index) : index(index) {
	tag = source.Tag();
	longName = source.LongName();
	shortName = source.ShortName();
	endian = source.GetEndianType();
	loopType_ = source.GetLoopType();
	enabled = source.GetEnabled();
	loop = source.GetLoop();
	start = source.GetStart();
	length = source.GetLength();
}

std::shared_ptr<FieldInstance> ThreePackFieldImpl::ThreePackChild::NewInstance(const Core::Numeric& s,
                                                                               const std::optional<Core::Numeric>&,
                                                                               const std::shared_ptr<Dissecting>& run) {
	return std::make_shared<ThreePackChildInstance>(s, std::static_pointer_cast<ThreePackChild>(Self()), run);
}

std::optional<Core::Numeric> ThreePackFieldImpl::ThreePackChild::ReadValue(const Core::Numeric& s,
                                                                          const std::optional<Core::Numeric>&,
                                                                          Dissecting& dissecting) const {
	uint64_t bit = s.To<uint64_t>();
	ConstDissecting view(s, dissecting);
	auto read = view.GetRangeValue(bit, bit + 8, endian == EndianType::Big);
	if (!read)
		return std::nullopt;
	uint64_t v = read->To<uint64_t>();
	switch (index) {
	case 0:
		return Core::Numeric(v / 36);
	case 1:
		return Core::Numeric((v / 6) % 6);
	default:
		return Core::Numeric(v % 6);
	}
}

bool ThreePackFieldImpl::AddChild(const std::shared_ptr<FieldDefinition>& definition) {
	auto source = AsImpl(definition);
	if (digits.size() >= 3 || !source)
		return false;
	auto digit = std::make_shared<ThreePackChild>(*source, digits.size());
	digit->SetParent(Self());
	digits.push_back(std::move(digit));
	return true;
}

std::shared_ptr<FieldInstance> ThreePackFieldImpl::NewInstance(const Core::Numeric& s, const std::optional<Core::Numeric>& size,
                                                               const std::shared_ptr<Dissecting>& run) {
	auto pack = std::make_shared<BranchFieldInstance>(s, size, Self(), run);
	for (const auto& digit : digits)
		pack->AddChild(digit->NewInstance(s, size, run));
	return pack;
}

// Factory.

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenFloatFieldDefinition() const {
	return std::make_shared<FloatFieldImpl>();
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenFixedLengthStringFieldDefinition() const {
	return std::make_shared<FixedLengthStringFieldImpl>();
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenNullTermStringFieldDefinition() const {
	return std::make_shared<NullTermStringFieldImpl>();
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenIntegerFieldDefinition(
    const std::vector<FieldInstance::State>& states) const {
	return std::make_shared<IntegerFieldImpl>(states);
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenGroupFieldDefinition(
    const std::vector<std::shared_ptr<FieldDefinition>>& fields) const {
	auto group = std::make_shared<GroupFieldImpl>();
	for (const auto& field : fields)
		group->AddChild(field);
	return group;
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenIfElseFieldDefinition(const std::vector<IfElseEntry>& branches) const {
	auto ifElse = std::make_shared<IfElseFieldImpl>();
	for (const auto& [condition, definition] : branches)
		ifElse->AddBranch(condition, definition);
	return ifElse;
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenSwitchFieldDefinition(const Expression& expression,
                                                                                   const std::vector<SwitchEntry>& cases) const {
	auto switchField = std::make_shared<SwitchFieldImpl>(expression);
	for (const auto& [values, definition] : cases)
		switchField->AddCase(values, definition);
	return switchField;
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenMemoryFieldDefinition(
    const Expression& key, const std::vector<std::pair<Core::Numeric, std::shared_ptr<FieldDefinition>>>& entries) const {
	auto memory = std::make_shared<MemoryFieldImpl>();
	memory->SetKeyExpression(key);
	for (const auto& [value, definition] : entries)
		memory->AddEntry(value, definition);
	return memory;
}

std::shared_ptr<FieldDefinition> FieldDefinitionFactory::GenThreePackFieldDefinition(
    const std::vector<std::shared_ptr<FieldDefinition>>& fields) const {
	auto pack = std::make_shared<ThreePackFieldImpl>();
	for (const auto& field : fields)
		pack->AddChild(field);
	return pack;
}

std::shared_ptr<StructuredProtocol> FieldDefinitionFactory::GenProtocol(const std::shared_ptr<FieldDefinition>& fieldDefinition) {
	auto root = AsImpl(fieldDefinition);
	if (!root)
		return nullptr;
	return std::make_shared<StructuredProtocol>(root);
}

} // namespace Dissector
