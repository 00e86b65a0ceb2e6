#include "AUTOSAR/Foundation/ApplicationPrimitiveDataTypeProcessor.h"

#include "AUTOSAR/Foundation/SwDataDefPropsProcessor.h"

namespace AUTOSAR::Foundation {

bool ApplicationPrimitiveDataTypeProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                       const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "APPLICATION-PRIMITIVE-DATA-TYPE")
		return true;
	if (name == "CATEGORY") {
		if (const char* text = element.GetText())
			message->set_category(text);
		return false;
	}
	if (name == "SW-DATA-DEF-PROPS") {
		SwDataDefPropsProcessor properties(message->add_properties(), "SW-DATA-DEF-PROPS", document);
		element.Accept(&properties);
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::ApplicationPrimitiveDataType> ApplicationPrimitiveDataTypeProcessor::Build() {
	return Create<Runtime::ApplicationPrimitiveDataType>("ApplicationPrimitiveDataType", *message, true);
}

} // namespace AUTOSAR::Foundation
