#pragma once

#include "Dissector/CompiledExpression.h"
#include "Dissector/Field.h"
#include "Dissector/FieldInstance.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Dissector {

class Dissecting;
class Expression;

// One field of a protocol described by structure instead of code: names, tag, byte order,
// whether it is present (enable), where it starts, how long it is and how it repeats. The
// factory makes every kind; the description builder or a Python program configures it and
// hands the root of the tree to FieldDefinitionFactory::GenProtocol. Built on one thread, only
// read afterwards, so any number of runs may use one tree at once.
class FieldDefinition : public Field {
public:
	enum class EndianType : int32_t { Big = 0, Little = 1 };
	enum class LoopType : int32_t { Once = 0, Fill = 1, WhileLoop = 2, DoWhileLoop = 3, ForLoop = 4 };

	virtual void SetShortName(const std::string& name) = 0;
	virtual void SetLongName(const std::string& name) = 0;
	virtual void SetTag(const std::string& tag, const std::vector<std::string>& aliases) = 0;
	virtual void SetEndianType(EndianType endianType) = 0;
	virtual void SetLoopType(LoopType loopType) = 0;
	// Null restores the default: enable constant 1, loop constant 0, no explicit length, no start.
	virtual void SetEnabled(const std::shared_ptr<Expression>& enabled) = 0;
	virtual void SetLoop(const std::shared_ptr<Expression>& loop) = 0;
	virtual void SetLength(const std::shared_ptr<Expression>& length) = 0;
	virtual void SetStart(const std::shared_ptr<Expression>& start) = 0;

	const std::type_info& GetTypeInfo() const override;
};

// The shared base of the field kinds. A child refers to its parent weakly (the parent owns its
// children), so a description tree frees itself. Expressions are replaced, never changed, so
// compiled expressions copied by protocols and sectors stay valid.
class FieldDefinitionImpl : public FieldDefinition {
public:
	using Children = std::vector<std::shared_ptr<FieldDefinitionImpl>>;

	// Enabled (constant 1), looping never (constant 0), big-endian, once, without start or length.
	FieldDefinitionImpl();

	const std::string& ShortName() const override { return shortName; }
	const std::string& LongName() const override { return longName; }
	std::shared_ptr<Dissector::Tag> Tag() const override { return tag; }
	// The same tag object (two definitions without a tag are equal too).
	bool operator==(const Field& other) const override;
	Dissector::Tag* TagRef() const override { return tag.get(); }

	void SetShortName(const std::string& name) override { shortName = name; }
	void SetLongName(const std::string& name) override { longName = name; }
	void SetTag(const std::string& tagText, const std::vector<std::string>& aliases) override;
	void SetEndianType(EndianType endianType) override { endian = endianType; }
	void SetLoopType(LoopType loopType) override { loopType_ = loopType; }
	void SetEnabled(const std::shared_ptr<Expression>& enabled) override;
	void SetLoop(const std::shared_ptr<Expression>& loop) override;
	void SetLength(const std::shared_ptr<Expression>& length) override;
	void SetStart(const std::shared_ptr<Expression>& start) override;

	const std::shared_ptr<CompiledExpression>& GetEnabled() const { return enabled; }
	virtual bool IsStaticallyEnabled() const;
	const std::shared_ptr<CompiledExpression>& GetLoop() const { return loop; }
	// The explicit length, else the kind's default (a shared constant 0 here).
	virtual const std::shared_ptr<CompiledExpression>& GetLength() const;
	const std::shared_ptr<CompiledExpression>& GetStart() const { return start; }
	bool HasDynamicPlacement() const;
	bool HasDynamicSize() const;
	virtual bool IsBranching() const { return false; }
	virtual const Children& GetChildren() const;
	// The index into GetChildren that the data selects; none for kinds without branches.
	virtual std::optional<size_t> SelectBranch(const Dissecting& dissecting) const;
	virtual std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                                   const std::shared_ptr<Dissecting>& run) = 0;
	// The bits [start, start + size) in the field's byte order; empty without a size.
	virtual std::optional<Core::Numeric> ReadValue(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                               Dissecting& dissecting) const;

	EndianType GetEndianType() const { return endian; }
	LoopType GetLoopType() const { return loopType_; }
	std::shared_ptr<FieldDefinitionImpl> GetParent() const { return parent.lock(); }
	void SetParent(const std::shared_ptr<FieldDefinitionImpl>& newParent) { parent = newParent; }
	uint64_t GetDepth() const;
	bool IsStaticallyDisabled() const;

	static const std::shared_ptr<CompiledExpression>& ConstantZeroLength();

protected:
	bool HasExplicitLength() const { return length.has_value(); }
	std::shared_ptr<FieldDefinitionImpl> Self() {
		return std::static_pointer_cast<FieldDefinitionImpl>(shared_from_this());
	}

	std::string longName;
	std::string shortName;
	std::shared_ptr<Dissector::Tag> tag;
	EndianType endian = EndianType::Big;
	LoopType loopType_ = LoopType::Once;
	std::weak_ptr<FieldDefinitionImpl> parent;
	std::shared_ptr<CompiledExpression> enabled;
	std::shared_ptr<CompiledExpression> loop;
	std::shared_ptr<CompiledExpression> start;
	std::optional<std::shared_ptr<CompiledExpression>> length;
};

// Field instances of structured protocols: a view of bits of the run, read anew at each Value.
class StructuredProtocolFieldInstance : public FieldInstance {
public:
	virtual void AddChild(const std::shared_ptr<const FieldInstance>& child) { (void)child; }
};

// An instance of a field without children.
class LeafFieldInstance : public StructuredProtocolFieldInstance {
public:
	LeafFieldInstance(Core::Numeric start, std::optional<Core::Numeric> size, std::shared_ptr<FieldDefinitionImpl> field,
	                  std::shared_ptr<Dissecting> run)
	    : start(std::move(start)), size(std::move(size)), field(std::move(field)), run(std::move(run)) {}

	std::shared_ptr<Dissector::Field> Field() const override { return field; }
	std::optional<Core::Numeric> Start() const override { return start; }
	std::optional<Core::Numeric> End() const override;
	std::optional<Core::Numeric> Value() const override;
	std::string AsString(const FormatTypes& format) const override { return NumericAsString(format, *this); }
	std::shared_ptr<Message> SourceMessage() const override;
	std::shared_ptr<const FieldInstance> GetChild(const Dissector::Tag&) const override { return nullptr; }
	std::vector<std::shared_ptr<const FieldInstance>> Children() const override { return {}; }
	Dissector::Field* FieldRef() const override { return field.get(); }

protected:
	Core::Numeric start;
	std::optional<Core::Numeric> size;
	std::shared_ptr<FieldDefinitionImpl> field;
	std::shared_ptr<Dissecting> run;
};

// A leaf whose text names its value by the integer kind's states.
class IntegerFieldInstance final : public LeafFieldInstance {
public:
	using LeafFieldInstance::LeafFieldInstance;
	std::string AsString(const FormatTypes& format) const override;
};

// An instance that holds the instances of the fields below it.
class BranchFieldInstance final : public LeafFieldInstance {
public:
	using LeafFieldInstance::LeafFieldInstance;
	std::shared_ptr<const FieldInstance> GetChild(const Dissector::Tag& tag) const override;
	std::vector<std::shared_ptr<const FieldInstance>> Children() const override { return children; }
	void AddChild(const std::shared_ptr<const FieldInstance>& child) override { children.push_back(child); }

private:
	std::vector<std::shared_ptr<const FieldInstance>> children;
};

// "int" and "uint": an unsigned number of the field's length, with named values keyed by the
// state's end value.
class IntegerFieldImpl final : public FieldDefinitionImpl {
public:
	explicit IntegerFieldImpl(const std::vector<FieldInstance::State>& states);
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
	const std::map<Core::Numeric, FieldInstance::State>& States() const { return states; }

private:
	std::map<Core::Numeric, FieldInstance::State> states;
};

class FloatFieldImpl final : public FieldDefinitionImpl {
public:
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
};

// A key expression and a table of definitions by value; dissection treats it as a childless
// field whose instances are branch instances.
class MemoryFieldImpl final : public FieldDefinitionImpl {
public:
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
	virtual void SetKeyExpression(const Expression& expression);
	virtual void AddEntry(const Core::Numeric& value, const std::shared_ptr<FieldDefinition>& definition);

private:
	std::shared_ptr<CompiledExpression> keyExpression;
	std::map<Core::Numeric, std::shared_ptr<FieldDefinitionImpl>> entries;
};

class FixedLengthStringFieldImpl final : public FieldDefinitionImpl {
public:
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
};

// A string up to and including its terminating zero byte (or to the end of the data when there
// is none): its length is found in the data.
class NullTermStringFieldImpl final : public FieldDefinitionImpl {
public:
	class StringLenCompiledExpression final : public CompiledExpression {
	public:
		explicit StringLenCompiledExpression(bool bigEndian) : bigEndian(bigEndian) {}
		bool IsConstant() const override { return false; }
		Core::Numeric GetStaticValue() const override { return Core::Numeric(int32_t{0}); }
		std::optional<Core::Numeric> GetDynamicValue(const Dissecting& dissecting) const override;
		bool BigEndian() const { return bigEndian; }

	private:
		bool bigEndian;
	};

	NullTermStringFieldImpl();
	// Renews the length expression; the field's own byte order stays Big.
	void SetEndianType(EndianType endianType) override;
	const std::shared_ptr<CompiledExpression>& GetLength() const override { return stringLength; }
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;

private:
	std::shared_ptr<CompiledExpression> stringLength;
};

// Children laid out one after another; its default length is the sum of theirs.
class GroupFieldImpl final : public FieldDefinitionImpl {
public:
	bool IsStaticallyEnabled() const override;
	const std::shared_ptr<CompiledExpression>& GetLength() const override;
	const Children& GetChildren() const override { return children; }
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
	void AddChild(const std::shared_ptr<FieldDefinition>& definition);

private:
	Children children;
	std::shared_ptr<CompiledExpression> summedLength;
};

// At most one child, chosen by the first condition that holds (non-zero), else the else branch.
class IfElseFieldImpl final : public FieldDefinitionImpl {
public:
	bool IsBranching() const override { return true; }
	const Children& GetChildren() const override { return children; }
	std::optional<size_t> SelectBranch(const Dissecting& dissecting) const override;
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
	void AddBranch(const std::shared_ptr<Expression>& condition, const std::shared_ptr<FieldDefinition>& definition);

private:
	std::vector<std::pair<std::shared_ptr<CompiledExpression>, std::shared_ptr<FieldDefinitionImpl>>> branches;
	std::optional<std::shared_ptr<FieldDefinitionImpl>> elseBranch;
	Children children;
};

// At most one child, chosen by the value of the switch expression, else the default.
class SwitchFieldImpl final : public FieldDefinitionImpl {
public:
	explicit SwitchFieldImpl(const Expression& expression);
	bool IsBranching() const override { return true; }
	const Children& GetChildren() const override { return children; }
	std::optional<size_t> SelectBranch(const Dissecting& dissecting) const override;
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
	void AddCase(const std::vector<Core::Numeric>& values, const std::shared_ptr<FieldDefinition>& definition);

private:
	struct NumericHash {
		size_t operator()(const Core::Numeric& n) const { return static_cast<size_t>(n.Hash()); }
	};
	std::shared_ptr<CompiledExpression> switchExpression;
	std::unordered_map<Core::Numeric, size_t, NumericHash> caseIndex;
	Children cases;
	std::shared_ptr<FieldDefinitionImpl> defaultCase;
	Children children;
};

// One byte holding three base-6 digits (36s, 6s, units), each a child reading the same byte.
class ThreePackFieldImpl final : public FieldDefinitionImpl {
public:
	class ThreePackChild final : public FieldDefinitionImpl {
	public:
		class ThreePackChildInstance;
		ThreePackChild(const FieldDefinitionImpl& source, uint64_t index);
		std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
		                                           const std::shared_ptr<Dissecting>& run) override;
		std::optional<Core::Numeric> ReadValue(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
		                                       Dissecting& dissecting) const override;

	private:
		uint64_t index;
	};

	// False (and nothing changes) when the pack holds three digits already.
	bool AddChild(const std::shared_ptr<FieldDefinition>& definition);
	std::shared_ptr<FieldInstance> NewInstance(const Core::Numeric& start, const std::optional<Core::Numeric>& size,
	                                           const std::shared_ptr<Dissecting>& run) override;
	const std::vector<std::shared_ptr<ThreePackChild>>& Digits() const { return digits; }

private:
	std::vector<std::shared_ptr<ThreePackChild>> digits;
};

class StructuredProtocol;

// Makes field definitions of every kind and structured protocols over a root definition.
// Stateless; any thread.
class FieldDefinitionFactory {
public:
	using SwitchEntry = std::pair<std::vector<Core::Numeric>, std::shared_ptr<FieldDefinition>>;
	using IfElseEntry = std::pair<std::shared_ptr<Expression>, std::shared_ptr<FieldDefinition>>;

	std::shared_ptr<FieldDefinition> GenFloatFieldDefinition() const;
	std::shared_ptr<FieldDefinition> GenFixedLengthStringFieldDefinition() const;
	std::shared_ptr<FieldDefinition> GenNullTermStringFieldDefinition() const;
	std::shared_ptr<FieldDefinition> GenIntegerFieldDefinition(const std::vector<FieldInstance::State>& states) const;
	std::shared_ptr<FieldDefinition> GenGroupFieldDefinition(const std::vector<std::shared_ptr<FieldDefinition>>& fields) const;
	std::shared_ptr<FieldDefinition> GenIfElseFieldDefinition(const std::vector<IfElseEntry>& branches) const;
	std::shared_ptr<FieldDefinition> GenSwitchFieldDefinition(const Expression& expression,
	                                                          const std::vector<SwitchEntry>& cases) const;
	std::shared_ptr<FieldDefinition> GenMemoryFieldDefinition(
	    const Expression& key, const std::vector<std::pair<Core::Numeric, std::shared_ptr<FieldDefinition>>>& entries) const;
	std::shared_ptr<FieldDefinition> GenThreePackFieldDefinition(const std::vector<std::shared_ptr<FieldDefinition>>& fields) const;
	// Null when the definition is null or not one of this library's kinds.
	static std::shared_ptr<StructuredProtocol> GenProtocol(const std::shared_ptr<FieldDefinition>& fieldDefinition);
};

} // namespace Dissector
