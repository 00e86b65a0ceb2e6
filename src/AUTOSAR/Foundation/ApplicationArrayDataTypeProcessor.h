#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "AUTOSAR/Foundation/TextReaders.h"
#include "Runtime/ApplicationArrayDataType.h"
#include "Runtime/ApplicationArrayElement.h"

namespace AUTOSAR::Foundation {

// Reads the TYPE-TREF of an array or record element into its message's type reference: the
// DEST attribute alone (letters compared without case) chooses the application primitive,
// record or array reference, replacing whichever was set. No text, no DEST or another DEST
// sets nothing.
template <typename Message>
void ReadApplicationTypeTRef(const ARXMLImpl& document, const tinyxml2::XMLElement& element, Message& message) {
	const char* text = element.GetText();
	const char* dest = element.Attribute("DEST");
	if (!text || !dest)
		return;
	if (EqualsIgnoringCase(dest, "APPLICATION-PRIMITIVE-DATA-TYPE"))
		ReadRef(document, element, [&] { return message.mutable_applicationprimitivedatatype(); });
	else if (EqualsIgnoringCase(dest, "APPLICATION-RECORD-DATA-TYPE"))
		ReadRef(document, element, [&] { return message.mutable_applicationrecorddatatype(); });
	else if (EqualsIgnoringCase(dest, "APPLICATION-ARRAY-DATA-TYPE"))
		ReadRef(document, element, [&] { return message.mutable_applicationarraydatatype(); });
}

// Reads an APPLICATION-ARRAY-DATA-TYPE (category and its ELEMENT) and builds a
// Runtime::ApplicationArrayDataType under the current package, with the object made for the
// ELEMENT (built while the type is visited) set as its element. Either that cannot be made is
// logged under "ARXML ApplicationArrayDataType" / "ARXML ApplicationArrayElement" and skipped; a
// type goes on without an element that failed, and the import goes on.
class ApplicationArrayDataTypeProcessor : public PackageableProcessor {
public:
	ApplicationArrayDataTypeProcessor(ARXMLImpl* document, Runtime::Config::ApplicationArrayDataType* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The type, or empty without a SHORT-NAME or when it could not be made.
	std::shared_ptr<Runtime::ApplicationArrayDataType> Build();

private:
	Runtime::Config::ApplicationArrayDataType* message;
	// The object of the last ELEMENT, empty when it made none.
	std::shared_ptr<Runtime::ApplicationArrayElement> element;
};

// Reads an array's ELEMENT: category, size semantics (text as written), the maximum number of
// elements and the element type reference. Its object is held by the array type only.
class ApplicationArrayElementProcessor : public PackageableProcessor {
public:
	ApplicationArrayElementProcessor(ARXMLImpl* document, Runtime::Config::ApplicationArrayElement* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	std::shared_ptr<Runtime::ApplicationArrayElement> Build();

private:
	Runtime::Config::ApplicationArrayElement* message;
};

} // namespace AUTOSAR::Foundation
