#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/ApplicationPrimitiveDataType.h"

namespace AUTOSAR::Foundation {

// Reads an APPLICATION-PRIMITIVE-DATA-TYPE (category and one data definition per
// SW-DATA-DEF-PROPS, in document order) and builds a Runtime::ApplicationPrimitiveDataType under
// the current package. A type that cannot be made is logged under
// "ARXML ApplicationPrimitiveDataType" and skipped; the import goes on.
class ApplicationPrimitiveDataTypeProcessor : public PackageableProcessor {
public:
	ApplicationPrimitiveDataTypeProcessor(ARXMLImpl* document, Runtime::Config::ApplicationPrimitiveDataType* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The type, or empty without a SHORT-NAME or when it could not be made.
	std::shared_ptr<Runtime::ApplicationPrimitiveDataType> Build();

private:
	Runtime::Config::ApplicationPrimitiveDataType* message;
};

} // namespace AUTOSAR::Foundation
