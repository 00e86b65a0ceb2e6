#include "AUTOSAR/Foundation/DataTypeMappingSetProcessor.h"

namespace AUTOSAR::Foundation {

bool DataTypeMappingSetProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                             const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "DATA-TYPE-MAP") {
		DataTypeMapProcessor map(document, message->add_datatypemaps());
		element.Accept(&map);
		return false;
	}
	if (name == "DATA-TYPE-MAPPING-SET" || name == "DATA-TYPE-MAPS")
		return true;
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::DataTypeMappingSet> DataTypeMappingSetProcessor::Build() {
	return Create<Runtime::DataTypeMappingSet>("DataTypeMappingSet", *message, true);
}

bool DataTypeMapProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Value();
	if (name == "DATA-TYPE-MAP")
		return true;
	if (name == "APPLICATION-DATA-TYPE-REF")
		ReadRef(*document, element, [&] { return target->mutable_applicationdatatyperef(); });
	else if (name == "IMPLEMENTATION-DATA-TYPE-REF")
		ReadRef(*document, element, [&] { return target->mutable_implementationdatatyperef(); });
	return false;
}

} // namespace AUTOSAR::Foundation
