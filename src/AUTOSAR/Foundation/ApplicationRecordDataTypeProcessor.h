#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/ApplicationRecordDataType.h"
#include "Runtime/ApplicationRecordElement.h"

#include <vector>

namespace AUTOSAR::Foundation {

// Reads an APPLICATION-RECORD-DATA-TYPE (category and its APPLICATION-RECORD-ELEMENTs) and
// builds a Runtime::ApplicationRecordDataType under the current package, whose elements and
// children are the member objects (built while the type is visited) in document order; an
// unnamed member keeps its entry in the message and makes no object. Either that cannot be made
// is logged under "ARXML ApplicationRecordDataType" / "ARXML ApplicationRecordElement" and
// skipped; the import goes on.
class ApplicationRecordDataTypeProcessor : public PackageableProcessor {
public:
	ApplicationRecordDataTypeProcessor(ARXMLImpl* document, Runtime::Config::ApplicationRecordDataType* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The type, or empty without a SHORT-NAME or when it could not be made.
	std::shared_ptr<Runtime::ApplicationRecordDataType> Build();

private:
	Runtime::Config::ApplicationRecordDataType* message;
	// One entry per member met, empty for one that made no object.
	std::vector<std::shared_ptr<Runtime::ApplicationRecordElement>> members;
};

// Reads one APPLICATION-RECORD-ELEMENT: category and member type reference. Its object is held
// by the record type only.
class ApplicationRecordElementProcessor : public PackageableProcessor {
public:
	ApplicationRecordElementProcessor(ARXMLImpl* document, Runtime::Config::ApplicationRecordElement* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	std::shared_ptr<Runtime::ApplicationRecordElement> Build();

private:
	Runtime::Config::ApplicationRecordElement* message;
};

} // namespace AUTOSAR::Foundation
