#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/DataTypeMappingSet.h"

namespace AUTOSAR::Foundation {

// Reads a DATA-TYPE-MAPPING-SET (its DATA-TYPE-MAPs, inside DATA-TYPE-MAPS or directly under the
// set) and builds a Runtime::DataTypeMappingSet in the current package. The references stay
// text, so a map may name types defined further on. The set has no names of its own in the
// message, and its UUID attribute is not read. A failure to make it ends the import.
class DataTypeMappingSetProcessor : public PackageableProcessor {
public:
	DataTypeMappingSetProcessor(ARXMLImpl* document, Runtime::Config::DataTypeMappingSet* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The set, or empty when the element had no SHORT-NAME.
	std::shared_ptr<Runtime::DataTypeMappingSet> Build();

private:
	Runtime::Config::DataTypeMappingSet* message;
};

// Reads the application and implementation data type references of one DATA-TYPE-MAP into
// the caller's entry; a later reference of a kind replaces an earlier one. Lives on the
// caller's stack for one element.
class DataTypeMapProcessor : public tinyxml2::XMLVisitor {
public:
	DataTypeMapProcessor(const ARXMLImpl* document, Runtime::Config::DataTypeMap* target)
	    : document(document), target(target) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	const ARXMLImpl* document;
	Runtime::Config::DataTypeMap* target;
};

} // namespace AUTOSAR::Foundation
