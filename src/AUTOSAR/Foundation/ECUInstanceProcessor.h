#pragma once

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Communication/ECU.h"

#include <array>
#include <vector>

namespace AUTOSAR::Foundation {

// Reads an ECU-INSTANCE: its communication parameters into the ECU message, and its controllers
// and connectors aside. The build step makes, with the ECU's name on the document's path and per
// bus in the order CAN, FlexRay, Ethernet, LIN, the bus's connectors and then its controllers
// (each in document order, each in the current package and the topology), then the
// Communication::ECU, which takes them into its "Controllers" and "Connectors" collections and as
// children, and places the ECU in the current package and the topology's "ECUs".
class ECUInstanceProcessor : public PackageableProcessor {
public:
	ECUInstanceProcessor(ARXMLImpl* document, morvadelle::tarqo::rpc::Communication::ECU* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The ECU, or empty without a SHORT-NAME (none of its controllers and connectors is made then).
	std::shared_ptr<Communication::ECU> Build();

	enum Bus { CAN, FlexRay, Ethernet, LIN, BusCount };

private:
	morvadelle::tarqo::rpc::Communication::ECU* message;
	std::array<std::vector<const tinyxml2::XMLElement*>, BusCount> connectors;
	std::array<std::vector<const tinyxml2::XMLElement*>, BusCount> controllers;
};

} // namespace AUTOSAR::Foundation
