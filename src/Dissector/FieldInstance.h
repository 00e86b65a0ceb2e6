#pragma once

#include "Core/Numeric.h"
#include "Core/Object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Dissector {

class Field;
class Message;
class Tag;

// One occurrence of a field in one dissection run: where it lies in the run's data (bit
// positions, End just past the last bit), its value, its text and the instances below it.
// Protocol instances are field instances too, so a run's results form a tree under the
// message's root field instance. Instances do not change once made; any thread holding one
// may read it.
class FieldInstance : public Core::Object {
public:
	// Display formats; bit flags (HEX_DECIMAL is HEX and DECIMAL together).
	enum FormatTypes : int32_t {
		NONE = 0,
		DEFAULT = 1,
		HEX = 2,
		DECIMAL = 4,
		HEX_DECIMAL = 6,
		TRUE_FALSE = 8,
		FALSE_TRUE = 16,
		SHORT_FORMAT = 32,
		LONG_FORMAT = 64,
		SHORT_NAME = 128,
	};

	// A name for one value or a range of values.
	struct State {
		Core::Numeric Start;
		Core::Numeric End;
		std::string Name;
		std::string Description;

		State(Core::Numeric val, std::string name) : Start(val), End(std::move(val)), Name(std::move(name)) {}
		State(Core::Numeric val, std::string name, std::string description)
		    : Start(val), End(std::move(val)), Name(std::move(name)), Description(std::move(description)) {}
		State(Core::Numeric start, Core::Numeric end, std::string name)
		    : Start(std::move(start)), End(std::move(end)), Name(std::move(name)) {}
		State(Core::Numeric start, Core::Numeric end, std::string name, std::string description)
		    : Start(std::move(start)), End(std::move(end)), Name(std::move(name)), Description(std::move(description)) {}
	};

	virtual std::shared_ptr<Dissector::Field> Field() const = 0;
	virtual std::optional<Core::Numeric> Start() const { return std::nullopt; }
	virtual std::optional<Core::Numeric> End() const { return std::nullopt; }
	virtual std::optional<Core::Numeric> Value() const = 0;
	// HEX_DECIMAL unless a class says otherwise.
	virtual const FormatTypes& DefaultFormat() const;
	virtual std::string AsString(const FormatTypes& formatBitField) const = 0;
	virtual std::shared_ptr<Message> SourceMessage() const = 0;
	virtual std::shared_ptr<const FieldInstance> GetChild(const Tag& tag) const = 0;
	virtual std::vector<std::shared_ptr<const FieldInstance>> Children() const = 0;
	virtual Dissector::Field* FieldRef() const = 0;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override { return this; }

	// End - Start (Core::Numeric subtraction, unchecked order); empty when either is missing.
	std::optional<Core::Numeric> Size() const;

	// The value in the requested format: "0x" and hexadecimal digits zero-padded to a quarter
	// of the size, decimal, both ("0x02a (42)"), or "True"/"False"; "????" without a value.
	static std::string NumericAsString(const FormatTypes& formatBitField, const FieldInstance& inst);
	// Always the empty text.
	static std::string MACAddressAsString(const FormatTypes& requestedFormatType, const FieldInstance& inst);
};

} // namespace Dissector
