#include "AUTOSAR/Foundation/CANProcessors.h"

namespace AUTOSAR::Foundation {

bool CANClusterProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	if (std::string_view(element.Value()) == "CAN-FD-BAUDRATE") {
		message->set_fdbaudrate(UnsignedText(element.GetText()));
		message->set_usefdbaudrate(true);
		return true;
	}
	return ClusterProcessor::VisitEnter(element, first);
}

CANFrameTriggeringProcessor::CANFrameTriggeringProcessor(ARXMLImpl* document, Configuration* message)
    : FrameTriggeringProcessor(document, "CAN", message, message->mutable_frametriggeringbase()) {
	message->set_addressingmode(Configuration::Standard);
}

void CANFrameTriggeringProcessor::Unknown(std::string_view what, std::string_view text) const {
	Core::Log("ARXML").w() << "CAN-FRAME-TRIGGERING " << shortName << " in " << LoadName() << " has unknown " << what
	                       << " " << text;
}

bool CANFrameTriggeringProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                             const tinyxml2::XMLAttribute* first) {
	std::string_view tag = element.Value();
	const char* raw = element.GetText();
	std::string_view text = raw ? raw : "";
	if (tag == "CAN-ADDRESSING-MODE") {
		if (text == "STANDARD")
			message->set_addressingmode(Configuration::Standard);
		else if (text == "EXTENDED")
			message->set_addressingmode(Configuration::Extended);
		else
			Unknown(tag, text);
	} else if (tag == "CAN-FD-FRAME-SUPPORT") {
		if (BoolText(raw)) {
			message->set_rxbehavior(Configuration::RxCANFD);
			message->set_txbehavior(Configuration::TxCANFD);
		}
	} else if (tag == "CAN-FRAME-RX-BEHAVIOR") {
		if (text == "ANY")
			message->set_rxbehavior(Configuration::RxAny);
		else if (text == "CAN-20")
			message->set_rxbehavior(Configuration::RxCAN20);
		else if (text == "CAN-FD")
			message->set_rxbehavior(Configuration::RxCANFD);
		else
			Unknown(tag, text);
	} else if (tag == "CAN-FRAME-TX-BEHAVIOR") {
		if (text == "CAN-20")
			message->set_txbehavior(Configuration::TxCAN20);
		else if (text == "CAN-FD")
			message->set_txbehavior(Configuration::TxCANFD);
		else
			Unknown(tag, text);
	} else if (tag == "IDENTIFIER") {
		message->set_identifier(UnsignedText(raw));
		message->set_useidentifier(true);
	} else if (tag == "J-1939-REQUESTABLE") {
		message->set_j1939requestable(BoolText(raw));
	} else if (tag == "RX-IDENTIFIER-RANGE") {
		auto* range = message->mutable_rxidentifierrange();
		for (auto* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
			std::string_view name = child->Value();
			if (name == "LOWER-CAN-ID")
				range->set_lower(UnsignedText(child->GetText()));
			else if (name == "UPPER-CAN-ID")
				range->set_upper(UnsignedText(child->GetText()));
		}
	} else if (tag == "RX-MASK") {
		message->set_rxmask(UnsignedText(raw));
		message->set_userxmask(true);
	} else if (tag == "TX-MASK") {
		message->set_txmask(UnsignedText(raw));
		message->set_usetxmask(true);
	}
	return FrameTriggeringProcessor::VisitEnter(element, first);
}

} // namespace AUTOSAR::Foundation
