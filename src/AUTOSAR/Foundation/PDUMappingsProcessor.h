#pragma once

#include "morvadelle/tarqo/rpc/Communication/Frame.pb.h"

#include <tinyxml2.h>

namespace AUTOSAR::Foundation {

class ARXMLImpl;

// Reads the PDU-TO-FRAME-MAPPINGS of a frame: one PDUMapping is appended to the frame's PDUs
// per PDU-TO-FRAME-MAPPING, in document order.
class PDUMappingsProcessor : public tinyxml2::XMLVisitor {
public:
	PDUMappingsProcessor(ARXMLImpl* document, morvadelle::tarqo::rpc::Communication::BaseFrame* frame)
	    : document(document), frame(frame) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	ARXMLImpl* document;
	morvadelle::tarqo::rpc::Communication::BaseFrame* frame;
};

} // namespace AUTOSAR::Foundation
