#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Communication/Triggering.h"

namespace AUTOSAR::Foundation {

// Reads a PDU-TRIGGERING of a physical channel (its names and UUID) and builds the
// Communication::PDUTriggering in the current package; the channel build step makes one per
// element and links the result under the channel.
class PDUTriggeringProcessor : public PackageableProcessor {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::PDUTriggering;

	PDUTriggeringProcessor(ARXMLImpl* document, morvadelle::tarqo::rpc::Communication::PDUTriggering* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The triggering, or empty when the element had no SHORT-NAME.
	std::shared_ptr<Communication::PDUTriggering> Build();

private:
	morvadelle::tarqo::rpc::Communication::PDUTriggering* message;
};

} // namespace AUTOSAR::Foundation
