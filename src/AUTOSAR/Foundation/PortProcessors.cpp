#include "AUTOSAR/Foundation/PortProcessors.h"

#include "AUTOSAR/Foundation/TextReaders.h"

namespace AUTOSAR::Foundation {

bool IPDUPortProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	if (std::string_view(element.Value()) == "I-PDU-SIGNAL-PROCESSING") {
		std::string_view text = element.GetText() ? element.GetText() : "";
		if (text == "DEFERRED")
			message->set_ipdusignalprocessing(Configuration::DEFERRED);
		else if (text == "IMMEDIATE")
			message->set_ipdusignalprocessing(Configuration::IMMEDIATE);
		return false;
	}
	return ConnectorPortProcessor::VisitEnter(element, first);
}

bool ISignalPortProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view tag = element.Value();
	if (tag == "TIMEOUT") {
		message->set_timeoutsecs(DoubleText(element.GetText()));
		message->set_usetimeoutsecs(true);
		return false;
	}
	if (tag == "FIRST-TIMEOUT") {
		message->set_firsttimeoutsecs(DoubleText(element.GetText()));
		message->set_usefirsttimeoutsecs(true);
		return false;
	}
	return ConnectorPortProcessor::VisitEnter(element, first);
}

} // namespace AUTOSAR::Foundation
