#include "AUTOSAR/Foundation/ApplicationArrayDataTypeProcessor.h"

namespace AUTOSAR::Foundation {

bool ApplicationArrayDataTypeProcessor::VisitEnter(const tinyxml2::XMLElement& visited,
                                                   const tinyxml2::XMLAttribute* first) {
	std::string_view name = visited.Value();
	if (name == "APPLICATION-ARRAY-DATA-TYPE")
		return true;
	if (name == "CATEGORY") {
		if (const char* text = visited.GetText())
			message->set_category(text);
		return false;
	}
	if (name == "ELEMENT") {
		ApplicationArrayElementProcessor processor(document, message->mutable_element());
		visited.Accept(&processor);
		element = processor.Build();
		return false;
	}
	return PackageableProcessor::VisitEnter(visited, first);
}

std::shared_ptr<Runtime::ApplicationArrayDataType> ApplicationArrayDataTypeProcessor::Build() {
	return Create<Runtime::ApplicationArrayDataType>("ApplicationArrayDataType", *message, true,
	                                                 [this](Runtime::ApplicationArrayDataType& type) {
		                                                 if (element)
			                                                 type.SetElement(element);
	                                                 });
}

bool ApplicationArrayElementProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                  const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	const char* text = element.GetText();
	if (name == "ELEMENT")
		return true;
	if (name == "CATEGORY") {
		if (text)
			message->set_category(text);
	} else if (name == "ARRAY-SIZE-SEMANTICS") {
		if (text)
			message->set_arraysizesemantics(text);
	} else if (name == "MAX-NUMBER-OF-ELEMENTS") {
		message->set_maxelements(UnsignedText(text));
	} else if (name == "TYPE-TREF") {
		ReadApplicationTypeTRef(*document, element, *message);
	} else {
		return PackageableProcessor::VisitEnter(element, first);
	}
	return false;
}

std::shared_ptr<Runtime::ApplicationArrayElement> ApplicationArrayElementProcessor::Build() {
	return Create<Runtime::ApplicationArrayElement>("ApplicationArrayElement", *message, false);
}

} // namespace AUTOSAR::Foundation
