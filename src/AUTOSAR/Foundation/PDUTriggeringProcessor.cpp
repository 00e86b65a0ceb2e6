#include "AUTOSAR/Foundation/PDUTriggeringProcessor.h"

#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

namespace AUTOSAR::Foundation {

bool PDUTriggeringProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	if (std::string_view(element.Value()) == "PDU-TRIGGERING") {
		ReadUUID(element, first);
		return true;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Communication::PDUTriggering> PDUTriggeringProcessor::Build() {
	return BuildInPackage<Communication::PDUTriggering>("PDUTriggering", *message);
}

} // namespace AUTOSAR::Foundation
