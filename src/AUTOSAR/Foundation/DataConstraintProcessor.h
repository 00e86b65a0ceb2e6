#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/DataConstraint.h"

namespace AUTOSAR::Foundation {

// Reads a DATA-CONSTR into a single rule and builds a Runtime::DataConstraint in the current
// package. Only the limits of INTERNAL-CONSTRS fill the rule (the data model checks raw values
// against it; physical limits have no place in the message): the first such limit with text
// makes the rule, and for each side the last one in document order wins. A constraint that
// cannot be made ends the import.
class DataConstraintProcessor : public PackageableProcessor {
public:
	DataConstraintProcessor(ARXMLImpl* document, Runtime::Config::DataConstraint* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The constraint, or empty when the element had no SHORT-NAME.
	std::shared_ptr<Runtime::DataConstraint> Build();

private:
	Runtime::Config::DataConstraint* message;
};

} // namespace AUTOSAR::Foundation
