#pragma once
// CPP implementation data types of adaptive applications: the STD-CPP-IMPLEMENTATION-DATA-TYPE
// element with its sub-elements, namespaces and template arguments.

#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Communication/DataType.h"

#include <memory>
#include <vector>

namespace AUTOSAR::Foundation {

namespace CPPConfig = morvadelle::tarqo::rpc::Communication;

// Reads a STD-CPP-IMPLEMENTATION-DATA-TYPE (names, UUID, category, header file, type emitter,
// type reference, SW-DATA-DEF-PROPS, SYMBOL-PROPS namespaces, template arguments, elements) and
// builds a Communication::StdCPPImplementationDataType under the current package. Each named
// CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT is built while the type is visited, under the current
// package; the type then takes it as a child too, so an element has two parents. A failure to
// make any of them ends the import.
class StdCPPImplementationDataTypeProcessor : public PackageableProcessor {
public:
	StdCPPImplementationDataTypeProcessor(ARXMLImpl* document, CPPConfig::StdCPPImplementationDataType* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The type, or empty when the element had no SHORT-NAME.
	std::shared_ptr<Communication::StdCPPImplementationDataType> Build();

private:
	CPPConfig::StdCPPImplementationDataType* message;
	// One entry per element met, empty for an unnamed one.
	std::vector<std::shared_ptr<Communication::CPPImplementationDataTypeElement>> elements;
};

// Reads one CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT into the caller's entry: names, UUID,
// IS-OPTIONAL and the TYPE-REFERENCE qualifier.
class CPPImplementationDataTypeElementProcessor : public PackageableProcessor {
public:
	CPPImplementationDataTypeElementProcessor(ARXMLImpl* document, CPPConfig::CPPImplementationDataTypeElement* message)
	    : PackageableProcessor(document), message(message) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	// The element, made and placed under the current package; empty without a SHORT-NAME.
	std::shared_ptr<Communication::CPPImplementationDataTypeElement> Build();

private:
	CPPConfig::CPPImplementationDataTypeElement* message;
};

// Reads the TYPE-REFERENCE of an element: INPLACE and TYPE-REFERENCE-REF.
class CPPImplementationDataTypeElementQualifierProcessor : public tinyxml2::XMLVisitor {
public:
	using Qualifier = CPPConfig::CPPImplementationDataTypeElement::CPPImplementationDataTypeElementQualifier;
	CPPImplementationDataTypeElementQualifierProcessor(const ARXMLImpl* document, Qualifier* target)
	    : document(document), target(target) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	const ARXMLImpl* document;
	Qualifier* target;
	bool firstVisit = true;
};

// Reads one CPP-TEMPLATE-ARGUMENT: CATEGORY, INPLACE and TEMPLATE-TYPE-REF.
class CPPTemplateArgumentProcessor : public tinyxml2::XMLVisitor {
public:
	using Argument = CPPConfig::StdCPPImplementationDataType::CPPTemplateArgument;
	CPPTemplateArgumentProcessor(const ARXMLImpl* document, Argument* target) : document(document), target(target) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

private:
	const ARXMLImpl* document;
	Argument* target;
};

} // namespace AUTOSAR::Foundation
