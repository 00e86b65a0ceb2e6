#include "AUTOSAR/Foundation/ApplicationRecordDataTypeProcessor.h"

#include "AUTOSAR/Foundation/ApplicationArrayDataTypeProcessor.h"

namespace AUTOSAR::Foundation {

bool ApplicationRecordDataTypeProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                    const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "APPLICATION-RECORD-DATA-TYPE" || name == "ELEMENTS")
		return true;
	if (name == "CATEGORY") {
		if (const char* text = element.GetText())
			message->set_category(text);
		return false;
	}
	if (name == "APPLICATION-RECORD-ELEMENT") {
		ApplicationRecordElementProcessor processor(document, message->add_elements());
		element.Accept(&processor);
		members.push_back(processor.Build());
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::ApplicationRecordDataType> ApplicationRecordDataTypeProcessor::Build() {
	return Create<Runtime::ApplicationRecordDataType>("ApplicationRecordDataType", *message, true,
	                                                  [this](Runtime::ApplicationRecordDataType& type) {
		                                                  for (const auto& member : members) {
			                                                  if (!member)
				                                                  continue;
			                                                  type.AddElement(member);
			                                                  type.LinkChild(member);
		                                                  }
	                                                  });
}

bool ApplicationRecordElementProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                   const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "APPLICATION-RECORD-ELEMENT")
		return true;
	if (name == "CATEGORY") {
		if (const char* text = element.GetText())
			message->set_category(text);
		return false;
	}
	if (name == "TYPE-TREF") {
		ReadApplicationTypeTRef(*document, element, *message);
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::ApplicationRecordElement> ApplicationRecordElementProcessor::Build() {
	return Create<Runtime::ApplicationRecordElement>("ApplicationRecordElement", *message, false);
}

} // namespace AUTOSAR::Foundation
