#include "AUTOSAR/Foundation/CommunicationProcessors.h"

namespace AUTOSAR::Foundation {

namespace {

using FlexRayConfig = morvadelle::tarqo::rpc::Communication::FlexRayController;

struct FlexRayField {
	std::string_view tag;
	void (FlexRayConfig::*setUnsigned)(uint32_t);
	void (FlexRayConfig::*setBool)(bool);
};

// The FlexRay protocol parameters of a controller, stored as the file gives them.
const FlexRayField FlexRayFields[] = {
    {"ACCEPTED-STARTUP-RANGE", &FlexRayConfig::set_acceptstartuprangemicroticks, nullptr},
    {"ALLOW-HALT-DUE-TO-CLOCK", nullptr, &FlexRayConfig::set_allowhaltduetoclock},
    {"ALLOW-PASSIVE-TO-ACTIVE", &FlexRayConfig::set_allowpassivetoactivecyclepairs, nullptr},
    {"CLUSTER-DRIFT-DAMPING", &FlexRayConfig::set_clusterdriftdamping, nullptr},
    {"DECODING-CORRECTION", &FlexRayConfig::set_decodingcorrectionmicroticks, nullptr},
    {"DELAY-COMPENSATION-A", &FlexRayConfig::set_delaycompensationamicroticks, nullptr},
    {"DELAY-COMPENSATION-B", &FlexRayConfig::set_delaycompensationbmicroticks, nullptr},
    {"EXTERN-OFFSET-CORRECTION", &FlexRayConfig::set_externoffsetcorrectionmicroticks, nullptr},
    {"EXTERN-RATE-CORRECTION", &FlexRayConfig::set_externratecorrectionmicroticks, nullptr},
    {"KEY-SLOT-ID", &FlexRayConfig::set_keyslotid, nullptr},
    {"KEY-SLOT-ONLY-ENABLED", nullptr, &FlexRayConfig::set_keyslotonlyenabled},
    {"KEY-SLOT-FOR-START-UP", nullptr, &FlexRayConfig::set_keyslotusedforstartup},
    {"KEY-SLOT-FOR-SYNC", nullptr, &FlexRayConfig::set_keyslotusedforsync},
    {"LATEST-TX", &FlexRayConfig::set_latesttxminislot, nullptr},
    {"LISTEN-TIMEOUT", &FlexRayConfig::set_listentimeout, nullptr},
    {"MACRO-INITIAL-OFFSET-A", &FlexRayConfig::set_macroinitialoffseta, nullptr},
    {"MACRO-INITIAL-OFFSET-B", &FlexRayConfig::set_macroinitialoffsetb, nullptr},
    {"MICRO-INITIAL-OFFSET-A", &FlexRayConfig::set_microinitialoffseta, nullptr},
    {"MICRO-INITIAL-OFFSET-B", &FlexRayConfig::set_microinitialoffsetb, nullptr},
    {"MICRO-PER-CYCLE", &FlexRayConfig::set_micropercycle, nullptr},
    {"OFFSET-CORRECTION-OUT", &FlexRayConfig::set_offsetcorrectionoutmicroticks, nullptr},
    {"RATE-CORRECTION-OUT", &FlexRayConfig::set_ratecorrectionoutmicroticks, nullptr},
    {"SECOND-KEY-SLOT-ID", &FlexRayConfig::set_secondkeyslotid, nullptr},
    {"TWO-KEY-SLOT-MODE", nullptr, &FlexRayConfig::set_twokeyslotmode},
    {"WAKE-UP-PATTERN", &FlexRayConfig::set_wakeuppattern, nullptr},
};

// Controller parameters the import does not keep.
constexpr std::string_view FlexRaySkipped[] = {
    "EXTERNAL-SYNC",        "FALL-BACK-INTERNAL",    "MAXIMUM-DYNAMIC-PAYLOAD-LENGTH",
    "MICROTICK-DURATION",   "NM-VECTOR-EARLY-UPDATE", "SAMPLES-PER-MICROTICK",
};

} // namespace

bool FlexRayCommunicationControllerProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                         const tinyxml2::XMLAttribute* first) {
	std::string_view tag = element.Value();
	FlexRayConfig& config = *message;
	for (const auto& field : FlexRayFields) {
		if (field.tag != tag)
			continue;
		const char* text = element.GetText();
		if (field.setUnsigned)
			(config.*field.setUnsigned)(UnsignedText(text));
		else
			(config.*field.setBool)(BoolText(text));
		return false;
	}
	for (auto skipped : FlexRaySkipped)
		if (skipped == tag)
			return false;
	return CommunicationControllerProcessor::VisitEnter(element, first);
}

bool EthernetCommunicationControllerProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                          const tinyxml2::XMLAttribute* first) {
	std::string_view tag = element.Value();
	if (tag == "MAC-UNICAST-ADDRESS") {
		if (const char* text = element.GetText())
			message->set_macaddress(text);
		return false;
	}
	if (tag == "COUPLING-PORTS")
		return false;
	return CommunicationControllerProcessor::VisitEnter(element, first);
}

bool LINCommunicationConnectorProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                    const tinyxml2::XMLAttribute* first) {
	std::string_view tag = element.Value();
	if (tag == "INITIAL-NAD") {
		message->set_initialnad(IntText(element.GetText()));
		return false;
	}
	if (tag == "SCHEDULE-CHANGE-NEXT-TIME-BASE") {
		message->set_schedulechangenexttimebase(BoolText(element.GetText()));
		return false;
	}
	return CommunicationConnectorProcessor::VisitEnter(element, first);
}

} // namespace AUTOSAR::Foundation
