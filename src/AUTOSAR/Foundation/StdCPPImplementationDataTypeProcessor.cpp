#include "AUTOSAR/Foundation/StdCPPImplementationDataTypeProcessor.h"

#include "AUTOSAR/Foundation/SwDataDefPropsProcessor.h"
#include "AUTOSAR/Foundation/TextReaders.h"

namespace AUTOSAR::Foundation {

namespace {

// The element's text, the empty text for an element without one.
const char* TextOrEmpty(const tinyxml2::XMLElement& element) {
	const char* text = element.GetText();
	return text ? text : "";
}

} // namespace

bool StdCPPImplementationDataTypeProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                       const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "STD-CPP-IMPLEMENTATION-DATA-TYPE") {
		ReadUUID(element, first);
		return true;
	}
	if (name == "NAMESPACES" || name == "SUB-ELEMENTS" || name == "TEMPLATE-ARGUMENTS")
		return true;
	if (name == "CATEGORY") {
		message->set_category(TextOrEmpty(element));
	} else if (name == "HEADER-FILE") {
		message->set_headerfile(TextOrEmpty(element));
	} else if (name == "TYPE-EMITTER") {
		message->set_typeemitter(TextOrEmpty(element));
	} else if (name == "TYPE-REFERENCE-REF") {
		ReadRef(*document, element, [&] { return message->mutable_typereference(); });
	} else if (name == "SYMBOL-PROPS") {
		SymbolPropsProcessor symbol(document, message->add_namespaces());
		element.Accept(&symbol);
	} else if (name == "SW-DATA-DEF-PROPS") {
		SwDataDefPropsProcessor properties(message->mutable_swdatadefprops(), "SW-DATA-DEF-PROPS", document);
		element.Accept(&properties);
	} else if (name == "CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT") {
		CPPImplementationDataTypeElementProcessor processor(document, message->add_subelements());
		element.Accept(&processor);
		elements.push_back(processor.Build());
	} else if (name == "CPP-TEMPLATE-ARGUMENT") {
		CPPTemplateArgumentProcessor argument(document, message->add_templatearguments());
		element.Accept(&argument);
	} else {
		return PackageableProcessor::VisitEnter(element, first);
	}
	return false;
}

std::shared_ptr<Communication::StdCPPImplementationDataType> StdCPPImplementationDataTypeProcessor::Build() {
	if (shortName.empty())
		return nullptr;
	FillLongName(*message->mutable_longname());
	FillDesc(*message->mutable_description());
	return Create<Communication::StdCPPImplementationDataType>(
	    "StdCPPImplementationDataType", *message, true, [this](Communication::StdCPPImplementationDataType& type) {
		    for (const auto& element : elements)
			    if (element)
				    type.LinkChild(element);
	    });
}

bool CPPImplementationDataTypeElementProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                           const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT") {
		ReadUUID(element, first);
		return true;
	}
	if (name == "IS-OPTIONAL") {
		message->set_isoptional(BoolText(element.GetText()));
		return false;
	}
	if (name == "TYPE-REFERENCE") {
		CPPImplementationDataTypeElementQualifierProcessor qualifier(document, message->mutable_typereference());
		element.Accept(&qualifier);
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Communication::CPPImplementationDataTypeElement> CPPImplementationDataTypeElementProcessor::Build() {
	return BuildInPackage<Communication::CPPImplementationDataTypeElement>("CPPImplementationDataTypeElement", *message);
}

bool CPPImplementationDataTypeElementQualifierProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                                    const tinyxml2::XMLAttribute*) {
	if (firstVisit) {
		firstVisit = false;
		return true;
	}
	std::string_view name = element.Value();
	if (name == "INPLACE")
		target->set_inplace(BoolText(element.GetText()));
	else if (name == "TYPE-REFERENCE-REF")
		ReadRef(*document, element, [&] { return target->mutable_typereference(); });
	return false;
}

bool CPPTemplateArgumentProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Value();
	if (name == "CPP-TEMPLATE-ARGUMENT")
		return true;
	if (name == "CATEGORY")
		target->set_category(TextOrEmpty(element));
	else if (name == "INPLACE")
		target->set_inplace(BoolText(element.GetText()));
	else if (name == "TEMPLATE-TYPE-REF")
		ReadRef(*document, element, [&] { return target->mutable_templatetype(); });
	return false;
}

} // namespace AUTOSAR::Foundation
