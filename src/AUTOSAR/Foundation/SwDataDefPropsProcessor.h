#pragma once
// The reusable visitors of data definition blocks: SW-DATA-DEF-PROPS (and the blocks other
// elements carry under their own names, such as PHYSICAL-PROPS or NETWORK-REPRESENTATION-PROPS)
// and SYMBOL-PROPS. Neither makes an object: each fills a message of its caller's, which the
// caller then puts into the object it builds.

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "morvadelle/tarqo/rpc/Communication/Type.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/DataDefinition.pb.h"

#include <string_view>

namespace AUTOSAR::Foundation {

// Started by its caller on the block element (the own tag); reads base type, compu method, data
// constraint and unit references, DISPLAY-FORMAT, STEP-SIZE and INVALID-VALUE into the target,
// looking through SW-DATA-DEF-PROPS-VARIANTS / -CONDITIONAL. Every conditional reads into the
// same target, so a later value replaces an earlier one field by field. Lives on the caller's
// stack for one element, on the load's thread.
class SwDataDefPropsProcessor : public tinyxml2::XMLVisitor {
public:
	SwDataDefPropsProcessor(morvadelle::tarqo::rpc::Runtime::DataDefinition* target, std::string_view ownTag,
	                        const ARXMLImpl* document)
	    : target(target), ownTag(ownTag), document(document) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	morvadelle::tarqo::rpc::Runtime::DataDefinition* target;
	std::string_view ownTag;
	const ARXMLImpl* document;
};

// Reads one SYMBOL-PROPS into the caller's entry: SYMBOL (an element without text gives the
// empty symbol); SHORT-NAME, LONG-NAME and DESC are collected as by every packageable element
// and left there, as the callers keep the entry's names empty.
class SymbolPropsProcessor : public PackageableProcessor {
public:
	SymbolPropsProcessor(ARXMLImpl* document, morvadelle::tarqo::rpc::Communication::SymbolProps* target)
	    : PackageableProcessor(document), target(target) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	morvadelle::tarqo::rpc::Communication::SymbolProps* target;
};

// The single-precision value of a STEP-SIZE text: the nearest float to the number read
// (infinite beyond the float range), 0 for text that is no number.
float StepSizeOf(const char* text);

} // namespace AUTOSAR::Foundation
