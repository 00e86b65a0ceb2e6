#pragma once
// Single values written as a value specification inside a wrapper element (INVALID-VALUE,
// INIT-VALUE, ...): a NUMERICAL-VALUE-SPECIFICATION or TEXT-VALUE-SPECIFICATION holding a VALUE.

#include "morvadelle/tarqo/rpc/Runtime/DataDefinition.pb.h"

#include <tinyxml2.h>

#include <string_view>

namespace AUTOSAR::Foundation {

// Reads a numerical VALUE text (blanks around it allowed) into the value: a decimal, "0x"
// hexadecimal, "0b" binary or leading-zero octal integer becomes Unsigned, or Signed when it is
// negative; a decimal with fraction or exponent, INF, -INF and NaN become Floating, read
// independently of the C locale. Any other text, and a number no 64-bit integer or double
// holds, leaves the value unchanged and returns false.
bool ReadNumericalValue(std::string_view text, morvadelle::tarqo::rpc::Runtime::ValueSpecification& value);

// Started by its caller on the wrapper element (the own tag); fills the caller's message from
// the value specifications inside. A numerical VALUE that is no number is logged (Warning,
// "ARXML") and sets nothing; a VALUE outside a value specification sets nothing. A later VALUE
// replaces an earlier one. Lives on the caller's stack for one element, on the load's thread.
class ValueSpecificationProcessor : public tinyxml2::XMLVisitor {
public:
	ValueSpecificationProcessor(std::string_view ownTag, morvadelle::tarqo::rpc::Runtime::ValueSpecification* target)
	    : ownTag(ownTag), target(target) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	enum class Kind { None, Numerical, Text };

	std::string_view ownTag;
	Kind kind = Kind::None;
	morvadelle::tarqo::rpc::Runtime::ValueSpecification* target;
};

} // namespace AUTOSAR::Foundation
