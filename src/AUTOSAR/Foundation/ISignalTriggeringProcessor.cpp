#include "AUTOSAR/Foundation/ISignalTriggeringProcessor.h"

#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"

namespace AUTOSAR::Foundation {

bool ISignalTriggeringProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	if (std::string_view(element.Value()) == "I-SIGNAL-TRIGGERING") {
		ReadUUID(element, first);
		return true;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Communication::ISignalTriggering> ISignalTriggeringProcessor::Build() {
	return BuildInPackage<Communication::ISignalTriggering>("ISignalTriggering", *message);
}

} // namespace AUTOSAR::Foundation
