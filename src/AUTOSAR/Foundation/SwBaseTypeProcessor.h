#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Runtime/BaseType.h"

namespace AUTOSAR::Foundation {

// The encoding of a BASE-TYPE-ENCODING text (null: no text). Unknown texts give
// UNSIGNED_INTEGER with a Warning under "ARXML"; "big-endian" in any letter case, a common
// vendor extension, gives it with a Debug line only.
Runtime::Config::BaseType::Encodings ParseBaseTypeEncoding(const char* text);

// Reads a SW-BASE-TYPE (size in bits, encoding, byte order) and builds a Runtime::BaseType in
// the current package. A failure to make it ends the import.
class SwBaseTypeProcessor : public PackageableProcessor {
public:
	SwBaseTypeProcessor(ARXMLImpl* document, Runtime::Config::BaseType* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The base type, or empty when the element had no SHORT-NAME.
	std::shared_ptr<Runtime::BaseType> Build();

private:
	Runtime::Config::BaseType* message;
};

} // namespace AUTOSAR::Foundation
