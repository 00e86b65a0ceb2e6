#include "AUTOSAR/Foundation/CompuMethodProcessor.h"

#include "AUTOSAR/Foundation/TextReaders.h"

namespace AUTOSAR::Foundation {

using Bound = Runtime::Config::CompuScale::Bound;

void ReadLimit(const tinyxml2::XMLElement& element, const char* text, Bound& bound) {
	bound.set_value(text);
	bound.set_type(ParseIntervalType(element));
}

Bound::Types ParseIntervalType(const tinyxml2::XMLElement& element) {
	const char* type = element.Attribute("INTERVAL-TYPE");
	if (type && EqualsIgnoringCase(type, "OPEN"))
		return Bound::Open;
	if (type && EqualsIgnoringCase(type, "INFINITE"))
		return Bound::Infinite;
	return Bound::Closed;
}

bool CompuMethodProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "COMPU-METHOD") {
		ReadUUID(element, first);
		return true;
	}
	if (name == "COMPU-INTERNAL-TO-PHYS" || name == "COMPU-SCALES")
		return true;
	if (name == "COMPU-SCALE") {
		CompuScaleProcessor scale(message->add_internaltophysical());
		element.Accept(&scale);
		return false;
	}
	if (name == "UNIT-REF" && element.GetText()) {
		auto* reference = message->mutable_unitobjectref();
		if (*element.GetText())
			reference->set_ref(PackageableProcessor::ReferenceText(*document, element.GetText()));
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::CompuMethod> CompuMethodProcessor::Build() {
	auto method = BuildInPackage<Runtime::CompuMethod>("CompuMethod", *message);
	if (method && message->has_unitobjectref() && !method->GetUnit())
		document->RequireState().UnitlessCompuMethods.push_back(method);
	return method;
}

bool CompuScaleProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Value();
	const char* text = element.GetText();
	if (name == "COMPU-SCALE" || name == "COMPU-RATIONAL-COEFFS")
		return true;
	if (name == "COMPU-CONST") {
		coefficients = Coefficients::Constant;
		return true;
	}
	if (name == "COMPU-NUMERATOR") {
		coefficients = Coefficients::Numerator;
		return true;
	}
	if (name == "COMPU-DENOMINATOR") {
		coefficients = Coefficients::Denominator;
		return true;
	}
	if (name == "V") {
		switch (coefficients) {
		case Coefficients::Numerator:
			target->mutable_rational()->add_numerator(DoubleText(text));
			break;
		case Coefficients::Denominator:
			target->mutable_rational()->set_denominator(DoubleText(text));
			break;
		case Coefficients::Constant:
			target->mutable_constant()->set_number(DoubleText(text));
			break;
		case Coefficients::None:
			break;
		}
		return false;
	}
	if (!text)
		return false;
	if (name == "LOWER-LIMIT")
		ReadLimit(element, text, *target->mutable_limits()->mutable_lowerlimit());
	else if (name == "UPPER-LIMIT")
		ReadLimit(element, text, *target->mutable_limits()->mutable_upperlimit());
	else if (name == "SYMBOL")
		target->set_symbol(text);
	else if (name == "VT")
		target->mutable_constant()->set_text(text);
	return false;
}

} // namespace AUTOSAR::Foundation
