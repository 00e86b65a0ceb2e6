#include "AUTOSAR/Foundation/ImplementationDataTypeProcessor.h"

namespace AUTOSAR::Foundation {

bool ImplementationDataTypeProcessor::VisitEnter(const tinyxml2::XMLElement& element,
                                                 const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (!entered && name == ownTag) {
		entered = true;
		return true;
	}
	if (name == "SW-DATA-DEF-PROPS" || name == "SW-DATA-DEF-PROPS-VARIANTS" ||
	    name == "SW-DATA-DEF-PROPS-CONDITIONAL" || name == "SUB-ELEMENTS")
		return true;
	if (name == "IMPLEMENTATION-DATA-TYPE-ELEMENT") {
		ImplementationDataTypeProcessor nested(document, message->add_elements(), "IMPLEMENTATION-DATA-TYPE-ELEMENT");
		element.Accept(&nested);
		if (auto object = nested.Build())
			elements.push_back(std::move(object));
		return false;
	}
	const char* text = element.GetText();
	auto properties = [&] { return message->mutable_properties(); };
	if (name == "CATEGORY") {
		if (text)
			message->set_category(text);
	} else if (name == "TYPE-EMITTER") {
		if (text)
			message->set_typeemitter(text);
	} else if (name == "SW-CALIBRATION-ACCESS") {
		if (text)
			properties()->set_calibrationaccess(text);
	} else if (name == "BASE-TYPE-REF") {
		ReadRef(*document, element, [&] { return properties()->mutable_basetyperef(); });
	} else if (name == "COMPU-METHOD-REF") {
		ReadRef(*document, element, [&] { return properties()->mutable_compumethod(); });
	} else if (name == "DATA-CONSTR-REF") {
		ReadRef(*document, element, [&] { return properties()->mutable_dataconstraints(); });
	} else if (name == "IMPLEMENTATION-DATA-TYPE-REF") {
		ReadRef(*document, element, [&] { return properties()->mutable_implementationdatatyperef(); });
	} else {
		return PackageableProcessor::VisitEnter(element, first);
	}
	return false;
}

std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataTypeProcessor::Build() {
	return Create<Runtime::ImplementationDataType>("ImplementationDataType", *message, true,
	                                               [this](Runtime::ImplementationDataType& type) {
		                                               for (const auto& element : elements) {
			                                               type.LinkChild(element);
			                                               type.AddElement(element);
		                                               }
	                                               });
}

} // namespace AUTOSAR::Foundation
