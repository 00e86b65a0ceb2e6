#include "AUTOSAR/Foundation/PDUMappingsProcessor.h"

#include <string_view>

namespace AUTOSAR::Foundation {

bool PDUMappingsProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view tag = element.Value();
	if (tag == "PDU-TO-FRAME-MAPPINGS")
		return true;
	if (tag == "PDU-TO-FRAME-MAPPING")
		frame->add_pdus();
	return false;
}

} // namespace AUTOSAR::Foundation
