#pragma once
// The processors of a communication connector's ports: FRAME-PORT, I-PDU-PORT and I-SIGNAL-PORT
// under its ECU-COMM-PORT-INSTANCES. The connector build step makes one per element, with the
// ECU's and the connector's names on the document's path, and links the result under the
// connector; each port is also added to the current package (not to the topology).

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Communication/ConnectorPort.h"
#include "Communication/ISignalPort.h"

#include <string_view>

namespace AUTOSAR::Foundation {

// What the three port kinds share: the port's own tag with its UUID, COMMUNICATION-DIRECTION,
// and the build step.
template <typename Message, typename Object>
class ConnectorPortProcessor : public PackageableProcessor {
public:
	using Configuration = Message;

	ConnectorPortProcessor(ARXMLImpl* document, std::string_view tag, std::string_view kind, Message* message)
	    : PackageableProcessor(document), message(message), tag(tag), kind(kind) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override {
		std::string_view name = element.Value();
		if (name == tag) {
			ReadUUID(element, first);
			return true;
		}
		if (name == "COMMUNICATION-DIRECTION") {
			message->mutable_connectorportbase()->set_direction(ParseCommunicationDirection(element.GetText()));
			return false;
		}
		return PackageableProcessor::VisitEnter(element, first);
	}

	// The port, initialised and in the current package, or empty without a SHORT-NAME.
	std::shared_ptr<Object> Build() {
		if (shortName.empty())
			return nullptr;
		auto* base = message->mutable_connectorportbase();
		FillLongName(*base->mutable_longname());
		FillDesc(*base->mutable_description());
		return Create<Object>(kind, *message, true);
	}

protected:
	Message* message;

private:
	std::string_view tag;
	std::string_view kind;
};

class FramePortProcessor final
    : public ConnectorPortProcessor<morvadelle::tarqo::rpc::Communication::FramePort, Communication::FramePort> {
public:
	FramePortProcessor(ARXMLImpl* document, Configuration* message)
	    : ConnectorPortProcessor(document, "FRAME-PORT", "FramePort", message) {}
};

// Also reads I-PDU-SIGNAL-PROCESSING ("DEFERRED", "IMMEDIATE").
class IPDUPortProcessor final
    : public ConnectorPortProcessor<morvadelle::tarqo::rpc::Communication::IPDUPort, Communication::IPDUPort> {
public:
	IPDUPortProcessor(ARXMLImpl* document, Configuration* message)
	    : ConnectorPortProcessor(document, "I-PDU-PORT", "IPDUPort", message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
};

// Also reads TIMEOUT and FIRST-TIMEOUT (seconds).
class ISignalPortProcessor final
    : public ConnectorPortProcessor<morvadelle::tarqo::rpc::Communication::ISignalPort, Communication::ISignalPort> {
public:
	ISignalPortProcessor(ARXMLImpl* document, Configuration* message)
	    : ConnectorPortProcessor(document, "I-SIGNAL-PORT", "ISignalPort", message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
};

} // namespace AUTOSAR::Foundation
