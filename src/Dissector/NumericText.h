#pragma once

#include "Dissector/FieldInstance.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace Dissector {

// Value-name table of enumerated fields, keyed by a state's start value. Ordered by numeric
// value across kinds, so an 8-bit 1 and a 64-bit 1 find the same entry.
using StateTable = std::map<Core::Numeric, FieldInstance::State>;

// The number writers behind the texts of field instances. Integers of every kind are written
// as numbers (8-bit ones too), floating values in the shortest form that reads back to the
// same value, whatever the base. A valueless number throws std::bad_variant_access.

// Lower-case hexadecimal without prefix; a negative signed value as the two's complement of
// its own width; a Bignum as its hexadecimal magnitude ("-" first when negative). A width
// above 0 pads on the left with "0".
void WriteNumericHex(std::ostream& stream, const Core::Numeric& value, int64_t width);
void WriteNumericDecimal(std::ostream& stream, const Core::Numeric& value);
// "True" when the value is not zero, else "False".
void WriteNumericTrueFalse(std::ostream& stream, const Core::Numeric& value);

// The text of an enumerated field: the name the table gives the value (nothing when none),
// then, unless the resolved format is NONE, the number in brackets (" [0x0a]", " [1]",
// " [True]"). "????" without a value. The hexadecimal width is a quarter of the instance's
// size; an instance without a size is written unpadded.
std::string NamedNumericAsString(FieldInstance::FormatTypes format, const FieldInstance& inst,
                                 const StateTable& names);

} // namespace Dissector
