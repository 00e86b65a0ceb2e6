#include "AUTOSAR/Foundation/ECUInstanceProcessor.h"

#include "AUTOSAR/Foundation/CommunicationProcessors.h"
#include "AUTOSAR/Foundation/TextReaders.h"
#include "Communication/Connector.h"
#include "Communication/Controller.h"

namespace AUTOSAR::Foundation {

namespace {

using ECUConfig = morvadelle::tarqo::rpc::Communication::ECU;

// The bus of a controller or connector tag, by its prefix, or BusCount.
ECUInstanceProcessor::Bus BusOf(std::string_view tag, std::string_view suffix) {
	constexpr std::pair<std::string_view, ECUInstanceProcessor::Bus> prefixes[] = {
	    {"CAN", ECUInstanceProcessor::CAN},
	    {"FLEXRAY", ECUInstanceProcessor::FlexRay},
	    {"ETHERNET", ECUInstanceProcessor::Ethernet},
	    {"LIN", ECUInstanceProcessor::LIN},
	};
	for (auto [prefix, bus] : prefixes)
		if (tag.size() == prefix.size() + suffix.size() && tag.starts_with(prefix) && tag.ends_with(suffix))
			return bus;
	return ECUInstanceProcessor::BusCount;
}

struct TimeField {
	std::string_view tag;
	void (ECUConfig::*set)(double);
	void (ECUConfig::*use)(bool);
};

const TimeField TimeFields[] = {
    {"COM-CONFIGURATION-GW-TIME-BASE", &ECUConfig::set_gatewaytimebasesecs, &ECUConfig::set_usegatewaytimebasesecs},
    {"COM-CONFIGURATION-RX-TIME-BASE", &ECUConfig::set_rxtimebasesecs, &ECUConfig::set_userxtimebasesecs},
    {"COM-CONFIGURATION-TX-TIME-BASE", &ECUConfig::set_txtimebasesecs, &ECUConfig::set_usetxtimebasesecs},
    {"PN-RESET-TIME", &ECUConfig::set_partialnetworkingresettimesecs,
     &ECUConfig::set_usepartialnetworkingresettimesecs},
    {"PN-PREPARE-SLEEP-TIMER", &ECUConfig::set_partialnetworkingpreparesleeptimesecs,
     &ECUConfig::set_usepartialnetworkingpreparesleeptimesecs},
};

struct FlagField {
	std::string_view tag;
	void (ECUConfig::*set)(bool);
};

const FlagField FlagFields[] = {
    {"COM-ENABLE-MDT-FOR-CYCLIC-TRANSMISSION", &ECUConfig::set_enableminimumdelaytimeforcyclictransmission},
    {"ETH-SWITCH-PORT-GROUP-DERIVATION", &ECUConfig::set_ethernetswitchportgroupderivation},
    {"SLEEP-MODE-SUPPORTED", &ECUConfig::set_sleepmodesupported},
    {"WAKE-UP-OVER-BUS-SUPPORTED", &ECUConfig::set_wakeupoverbussupported},
};

// Builds one controller or connector element with a fresh message and processor of its kind.
template <typename Processor>
void BuildOne(ARXMLImpl& document, const tinyxml2::XMLElement& element,
              std::vector<std::shared_ptr<Core::ResolverObject>>& made) {
	typename Processor::Configuration message;
	Processor processor(&document, &message);
	element.Accept(&processor);
	if (auto object = processor.Build())
		made.push_back(std::move(object));
}

template <typename Processor>
void BuildAll(ARXMLImpl& document, const std::vector<const tinyxml2::XMLElement*>& elements,
              std::vector<std::shared_ptr<Core::ResolverObject>>& made) {
	for (const auto* element : elements)
		BuildOne<Processor>(document, *element, made);
}

} // namespace

bool ECUInstanceProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view tag = element.Value();
	if (tag == "ECU-INSTANCE") {
		ReadUUID(element, first);
		return true;
	}
	if (tag == "ASSOCIATED-COM-I-PDU-GROUP-REFS" || tag == "COMM-CONTROLLERS" || tag == "CONNECTORS")
		return true;
	const char* text = element.GetText();
	if (tag == "ASSOCIATED-COM-I-PDU-GROUP-REF" && text) {
		*message->add_associatedisignalipdugroups() =
		    MakeRef<morvadelle::tarqo::rpc::Communication::ISignalIPDUGroupRef>(*document, text);
		return false;
	}
	if (Bus bus = BusOf(tag, "-COMMUNICATION-CONTROLLER"); bus != BusCount) {
		controllers[bus].push_back(&element);
		return false;
	}
	if (Bus bus = BusOf(tag, "-COMMUNICATION-CONNECTOR"); bus != BusCount) {
		connectors[bus].push_back(&element);
		return false;
	}
	for (const auto& field : TimeFields) {
		if (field.tag == tag) {
			(message->*field.set)(DoubleText(text));
			(message->*field.use)(true);
			return false;
		}
	}
	if (tag == "DIAGNOSTIC-ADDRESS") {
		message->set_diagnosticaddress(Int64Text(text));
		message->set_usediagnosticaddress(true);
		return false;
	}
	for (const auto& field : FlagFields) {
		if (field.tag == tag) {
			(message->*field.set)(BoolText(text));
			return false;
		}
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Communication::ECU> ECUInstanceProcessor::Build() {
	if (shortName.empty())
		return nullptr;
	FillLongName(*message->mutable_longname());
	FillDesc(*message->mutable_description());
	std::vector<std::shared_ptr<Core::ResolverObject>> madeControllers;
	std::vector<std::shared_ptr<Core::ResolverObject>> madeConnectors;
	{
		PathGuard path(*document, shortName);
		BuildAll<CANCommunicationConnectorProcessor>(*document, connectors[CAN], madeConnectors);
		BuildAll<CANCommunicationControllerProcessor>(*document, controllers[CAN], madeControllers);
		BuildAll<FlexRayCommunicationConnectorProcessor>(*document, connectors[FlexRay], madeConnectors);
		BuildAll<FlexRayCommunicationControllerProcessor>(*document, controllers[FlexRay], madeControllers);
		BuildAll<EthernetCommunicationConnectorProcessor>(*document, connectors[Ethernet], madeConnectors);
		BuildAll<EthernetCommunicationControllerProcessor>(*document, controllers[Ethernet], madeControllers);
		BuildAll<LINCommunicationConnectorProcessor>(*document, connectors[LIN], madeConnectors);
		BuildAll<LINCommunicationControllerProcessor>(*document, controllers[LIN], madeControllers);
	}
	std::shared_ptr<Communication::ECU> ecu = Communication::ECU::New(*message);
	InitializeObject(document, ecu, shortName, uuid);
	for (const auto& controller : madeControllers) {
		if (std::dynamic_pointer_cast<Communication::Controller>(controller))
			ecu->Controllers()->Add(controller);
		ecu->LinkChild(controller);
	}
	for (const auto& connector : madeConnectors) {
		if (std::dynamic_pointer_cast<Communication::Connector>(connector))
			ecu->Connectors()->Add(connector);
		ecu->LinkChild(connector);
	}
	AddToCurrentPackage(ecu);
	auto topology = document->Topology();
	if (!topology)
		throw std::logic_error("The document has no topology to add " + ecu->ID() + " to");
	topology->ECUs()->Add(ecu);
	return ecu;
}

} // namespace AUTOSAR::Foundation
