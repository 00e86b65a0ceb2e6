#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/ImplementationDataType.h"

#include <string>
#include <vector>

namespace AUTOSAR::Foundation {

// Reads an IMPLEMENTATION-DATA-TYPE (own tag "IMPLEMENTATION-DATA-TYPE") or, started by itself,
// one of its IMPLEMENTATION-DATA-TYPE-ELEMENTs at any depth: category, type emitter, the
// properties of SW-DATA-DEF-PROPS (calibration access and the base type, compu method, data
// constraint and implementation type references) and the sub-elements. Each named sub-element
// is built while its parent is visited, so it exists (initialised and in the current package)
// before the type that holds it, which then takes it as child and element in document order.
// An unnamed element keeps its entry in the message and makes no object. A failure to make any
// of them ends the import.
class ImplementationDataTypeProcessor : public PackageableProcessor {
public:
	ImplementationDataTypeProcessor(ARXMLImpl* document, Runtime::Config::ImplementationDataType* message,
	                                std::string ownTag = "IMPLEMENTATION-DATA-TYPE")
	    : PackageableProcessor(document), message(message), ownTag(std::move(ownTag)) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The type, or empty when the element had no SHORT-NAME.
	std::shared_ptr<Runtime::ImplementationDataType> Build();

private:
	Runtime::Config::ImplementationDataType* message;
	std::string ownTag;
	// Whether the element the processor was started on has been entered.
	bool entered = false;
	std::vector<std::shared_ptr<Runtime::ImplementationDataType>> elements;
};

} // namespace AUTOSAR::Foundation
