#pragma once
// The controllers and connectors of an ECU instance, one template each, instantiated per bus
// with its tag prefix. The ECU instance build step makes one processor per element (the
// machine-design import does so for Ethernet connectors) and runs its build step, which
// initialises the object and adds it to the current package and to the topology's
// "Controllers" or "Connectors". A connector's ports are built inside the connector's build, with
// the connector's name on the document's path, and become its children.

#include "AUTOSAR/Foundation/BusProcessors.h"
#include "AUTOSAR/Foundation/PortProcessors.h"
#include "Communication/CANConnector.h"
#include "Communication/CANController.h"
#include "Communication/EthernetConnector.h"
#include "Communication/EthernetController.h"
#include "Communication/FlexRayConnector.h"
#include "Communication/FlexRayController.h"
#include "Communication/LINConnector.h"
#include "Communication/LINController.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"

namespace AUTOSAR::Foundation {

template <typename Message, typename Object>
class CommunicationControllerProcessor : public PrefixedPackageableProcessor<Message> {
	using Base = PrefixedPackageableProcessor<Message>;

public:
	using Configuration = Message;

	CommunicationControllerProcessor(ARXMLImpl* document, std::string_view prefix, Message* message,
	                                 morvadelle::tarqo::rpc::Communication::BaseController* controllerBase)
	    : Base(document, prefix, message), controllerBase(controllerBase) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
		if (auto suffix = this->Suffix(element.Value())) {
			if (*suffix == "-COMMUNICATION-CONTROLLER") {
				this->ReadUUID(element, first);
				return true;
			}
			if (*suffix == "-COMMUNICATION-CONTROLLER-VARIANTS")
				return true;
			if (*suffix == "-COMMUNICATION-CONTROLLER-CONDITIONAL") {
				if (!variantEntered) {
					variantEntered = true;
					return true;
				}
				Core::Log("ARXML").w() << "COMMUNICATION-CONTROLLER " << this->shortName << " in " << this->LoadName()
				                       << " has multiple variants, only importing first";
				return false;
			}
		}
		return PackageableProcessor::VisitEnter(element, first);
	}

	// The controller, or empty without a SHORT-NAME.
	std::shared_ptr<Object> Build() {
		if (this->shortName.empty())
			return nullptr;
		this->FillLongName(*controllerBase->mutable_longname());
		this->FillDesc(*controllerBase->mutable_description());
		std::shared_ptr<Object> controller = Object::New(*this->message);
		PackageableProcessor::InitializeObject(this->document, controller, this->shortName, this->uuid);
		this->AddToCurrentPackage(controller);
		this->AddToTopology(&Communication::Topology::Controllers, controller);
		return controller;
	}

private:
	morvadelle::tarqo::rpc::Communication::BaseController* controllerBase;
	bool variantEntered = false;
};

template <typename Message, typename Object>
class CommunicationConnectorProcessor : public PrefixedPackageableProcessor<Message> {
	using Base = PrefixedPackageableProcessor<Message>;

public:
	using Configuration = Message;

	CommunicationConnectorProcessor(ARXMLImpl* document, std::string_view prefix, Message* message,
	                                morvadelle::tarqo::rpc::Communication::BaseConnector* connectorBase)
	    : Base(document, prefix, message), connectorBase(connectorBase) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
		std::string_view tag = element.Value();
		if (auto suffix = this->Suffix(tag)) {
			if (*suffix == "-COMMUNICATION-CONNECTOR") {
				this->ReadUUID(element, first);
				return true;
			}
			return PackageableProcessor::VisitEnter(element, first);
		}
		const char* text = element.GetText();
		if (tag == "COMM-CONTROLLER-REF" && text) {
			*connectorBase->mutable_controller() =
			    MakeRef<morvadelle::tarqo::rpc::Communication::ControllerRef>(*this->document, text);
			return true;
		}
		if (tag == "ECU-COMM-PORT-INSTANCES" || tag == "NETWORK-ENDPOINT-REFS")
			return true;
		if (tag == "FRAME-PORT") {
			framePorts.push_back(&element);
			return false;
		}
		if (tag == "I-PDU-PORT") {
			iPDUPorts.push_back(&element);
			return false;
		}
		if (tag == "I-SIGNAL-PORT") {
			iSignalPorts.push_back(&element);
			return false;
		}
		if (tag == "NETWORK-ENDPOINT-REF") {
			if (text)
				*connectorBase->add_networkendpoint() =
				    MakeRef<morvadelle::tarqo::rpc::Communication::NetworkEndpointRef>(*this->document, text);
			return false;
		}
		return PackageableProcessor::VisitEnter(element, first);
	}

	// The connector with its ports as children, or empty without a SHORT-NAME (no port is made
	// then).
	std::shared_ptr<Object> Build() {
		if (this->shortName.empty())
			return nullptr;
		ARXMLImpl& document = *this->document;
		this->FillLongName(*connectorBase->mutable_longname());
		this->FillDesc(*connectorBase->mutable_description());
		std::vector<std::shared_ptr<Core::ResolverObject>> ports;
		{
			PathGuard path(document, this->shortName);
			std::string packagePath = PackageableProcessor::PackagePath(document);
			BuildPorts<FramePortProcessor>(framePorts, packagePath, ports);
			BuildPorts<IPDUPortProcessor>(iPDUPorts, packagePath, ports);
			BuildPorts<ISignalPortProcessor>(iSignalPorts, packagePath, ports);
		}
		std::shared_ptr<Object> connector = Object::New(*this->message);
		PackageableProcessor::InitializeObject(&document, connector, this->shortName, this->uuid);
		for (const auto& port : ports)
			connector->LinkChild(port);
		this->AddToCurrentPackage(connector);
		this->AddToTopology(&Communication::Topology::Connectors, connector);
		return connector;
	}

private:
	template <typename PortProcessor>
	void BuildPorts(const std::vector<const tinyxml2::XMLElement*>& elements, const std::string& packagePath,
	                std::vector<std::shared_ptr<Core::ResolverObject>>& ports) {
		for (const auto* element : elements) {
			typename PortProcessor::Configuration port;
			PortProcessor processor(this->document, &port);
			element->Accept(&processor);
			if (auto object = processor.Build()) {
				connectorBase->add_ecuportrefs(packagePath + object->ID());
				ports.push_back(std::move(object));
			}
		}
	}

	morvadelle::tarqo::rpc::Communication::BaseConnector* connectorBase;
	std::vector<const tinyxml2::XMLElement*> framePorts;
	std::vector<const tinyxml2::XMLElement*> iPDUPorts;
	std::vector<const tinyxml2::XMLElement*> iSignalPorts;
};

// The bus members. Each makes its configuration's base sub-message present, so it is there even
// when nothing is read into it.
class CANCommunicationControllerProcessor final
    : public CommunicationControllerProcessor<morvadelle::tarqo::rpc::Communication::CANController,
                                              Communication::CANController> {
public:
	CANCommunicationControllerProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationControllerProcessor(document, "CAN", message, message->mutable_controllerbase()) {}
};

class CANCommunicationConnectorProcessor final
    : public CommunicationConnectorProcessor<morvadelle::tarqo::rpc::Communication::CANConnector,
                                             Communication::CANConnector> {
public:
	CANCommunicationConnectorProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationConnectorProcessor(document, "CAN", message, message->mutable_connectorbase()) {}
};

// Also reads the FlexRay protocol parameters (of the controller's first variant), as written.
class FlexRayCommunicationControllerProcessor final
    : public CommunicationControllerProcessor<morvadelle::tarqo::rpc::Communication::FlexRayController,
                                              Communication::FlexRayController> {
public:
	FlexRayCommunicationControllerProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationControllerProcessor(document, "FLEXRAY", message, message->mutable_controllerbase()) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
};

class FlexRayCommunicationConnectorProcessor final
    : public CommunicationConnectorProcessor<morvadelle::tarqo::rpc::Communication::FlexRayConnector,
                                             Communication::FlexRayConnector> {
public:
	FlexRayCommunicationConnectorProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationConnectorProcessor(document, "FLEXRAY", message, message->mutable_connectorbase()) {}
};

// Also reads MAC-UNICAST-ADDRESS, as written; coupling ports are not imported.
class EthernetCommunicationControllerProcessor final
    : public CommunicationControllerProcessor<morvadelle::tarqo::rpc::Communication::EthernetController,
                                              Communication::EthernetController> {
public:
	EthernetCommunicationControllerProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationControllerProcessor(document, "ETHERNET", message, message->mutable_controllerbase()) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
};

class EthernetCommunicationConnectorProcessor final
    : public CommunicationConnectorProcessor<morvadelle::tarqo::rpc::Communication::EthernetConnector,
                                             Communication::EthernetConnector> {
public:
	EthernetCommunicationConnectorProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationConnectorProcessor(document, "ETHERNET", message, message->mutable_connectorbase()) {}
};

class LINCommunicationControllerProcessor final
    : public CommunicationControllerProcessor<morvadelle::tarqo::rpc::Communication::LINController,
                                              Communication::LINController> {
public:
	LINCommunicationControllerProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationControllerProcessor(document, "LIN", message, message->mutable_controllerbase()) {}
};

// Also reads the node's INITIAL-NAD and SCHEDULE-CHANGE-NEXT-TIME-BASE.
class LINCommunicationConnectorProcessor final
    : public CommunicationConnectorProcessor<morvadelle::tarqo::rpc::Communication::LINConnector,
                                             Communication::LINConnector> {
public:
	LINCommunicationConnectorProcessor(ARXMLImpl* document, Configuration* message)
	    : CommunicationConnectorProcessor(document, "LIN", message, message->mutable_connectorbase()) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
};

} // namespace AUTOSAR::Foundation
