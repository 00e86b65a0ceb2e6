#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Communication/Triggering.h"

namespace AUTOSAR::Foundation {

// Reads an I-SIGNAL-TRIGGERING of a physical channel (its names and UUID) and builds the
// Communication::ISignalTriggering in the current package; the channel build step makes one per
// element and links the result under the channel.
class ISignalTriggeringProcessor : public PackageableProcessor {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::ISignalTriggering;

	ISignalTriggeringProcessor(ARXMLImpl* document, morvadelle::tarqo::rpc::Communication::ISignalTriggering* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The triggering, or empty when the element had no SHORT-NAME.
	std::shared_ptr<Communication::ISignalTriggering> Build();

private:
	morvadelle::tarqo::rpc::Communication::ISignalTriggering* message;
};

} // namespace AUTOSAR::Foundation
