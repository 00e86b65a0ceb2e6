#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/CompuMethod.h"

namespace AUTOSAR::Foundation {

// The interval type of a LOWER-LIMIT or UPPER-LIMIT element's INTERVAL-TYPE attribute, letters
// compared without case: "OPEN" Open, "INFINITE" Infinite, anything else or none Closed.
Runtime::Config::CompuScale::Bound::Types ParseIntervalType(const tinyxml2::XMLElement& element);
// A limit element with text into a bound: the text unchanged (the data model reads it when it
// compiles) and the interval type.
void ReadLimit(const tinyxml2::XMLElement& element, const char* text, Runtime::Config::CompuScale::Bound& bound);

// Reads a COMPU-METHOD: its names, UUID, unit reference and the scales of
// COMPU-INTERNAL-TO-PHYS (the physical-to-internal scales are not read), and builds a
// Runtime::CompuMethod in the current package, whose initialisation compiles the scales. A
// method that does not compile is logged under "ARXML CompuMethod" and skipped; the import goes
// on. A method whose unit reference finds no unit yet is remembered by the load, which looks the
// unit up again once every package is read (units may follow their compu methods).
class CompuMethodProcessor : public PackageableProcessor {
public:
	CompuMethodProcessor(ARXMLImpl* document, Runtime::Config::CompuMethod* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The compu method, or empty without a SHORT-NAME or when it does not compile.
	std::shared_ptr<Runtime::CompuMethod> Build();

private:
	Runtime::Config::CompuMethod* message;
};

// Reads one COMPU-SCALE into the caller's entry: limits with their interval types, the symbol,
// a text (VT) or numeric (V) constant, or the rational coefficients (numerator terms in document
// order, lowest power first; the last denominator). Of a constant and coefficients in one scale
// the last read decides the scale's kind. Lives on the caller's stack for one element.
class CompuScaleProcessor : public tinyxml2::XMLVisitor {
public:
	explicit CompuScaleProcessor(Runtime::Config::CompuScale* target) : target(target) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	// Where a V belongs: the element it was met in.
	enum class Coefficients { None, Numerator, Denominator, Constant };

	Runtime::Config::CompuScale* target;
	Coefficients coefficients = Coefficients::None;
};

} // namespace AUTOSAR::Foundation
