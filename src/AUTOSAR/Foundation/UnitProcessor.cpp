#include "AUTOSAR/Foundation/UnitProcessor.h"

namespace AUTOSAR::Foundation {

bool UnitProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "DISPLAY-NAME") {
		const char* text = element.GetText();
		message->set_displayname(text ? text : "");
	} else if (name == "UNIT") {
		ReadUUID(element, first);
		return true;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::Unit> UnitProcessor::Build() {
	return BuildInPackage<Runtime::Unit>("Unit", *message);
}

} // namespace AUTOSAR::Foundation
