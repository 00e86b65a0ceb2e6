#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/Unit.h"

namespace AUTOSAR::Foundation {

// Reads a UNIT: its names, description and DISPLAY-NAME (no factor, offset or dimension), and
// builds a Runtime::Unit in the current package. A unit that cannot be made is logged under
// "ARXML Unit" and skipped; the import goes on.
class UnitProcessor : public PackageableProcessor {
public:
	UnitProcessor(ARXMLImpl* document, Runtime::Config::Unit* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The unit, or empty when the element had no SHORT-NAME or the unit could not be made.
	std::shared_ptr<Runtime::Unit> Build();

private:
	Runtime::Config::Unit* message;
};

} // namespace AUTOSAR::Foundation
