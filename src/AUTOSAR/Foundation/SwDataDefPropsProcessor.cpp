#include "AUTOSAR/Foundation/SwDataDefPropsProcessor.h"

#include "AUTOSAR/Foundation/TextReaders.h"
#include "AUTOSAR/Foundation/ValueSpecificationProcessor.h"

#include <cmath>
#include <limits>

namespace AUTOSAR::Foundation {

float StepSizeOf(const char* text) {
	double value = DoubleText(text);
	// Converting a double beyond the float range is undefined; its nearest float is infinite.
	if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
		return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
	return static_cast<float>(value);
}

bool SwDataDefPropsProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Value();
	if (name == ownTag || name == "SW-DATA-DEF-PROPS-VARIANTS" || name == "SW-DATA-DEF-PROPS-CONDITIONAL")
		return true;
	if (name == "BASE-TYPE-REF") {
		ReadRef(*document, element, [&] { return target->mutable_basetype(); });
	} else if (name == "COMPU-METHOD-REF") {
		ReadRef(*document, element, [&] { return target->mutable_compumethod(); });
	} else if (name == "DATA-CONSTR-REF") {
		ReadRef(*document, element, [&] { return target->mutable_dataconstraints(); });
	} else if (name == "UNIT-REF") {
		ReadRef(*document, element, [&] { return target->mutable_unit(); });
	} else if (name == "DISPLAY-FORMAT") {
		if (const char* text = element.GetText())
			target->set_displayformat(text);
	} else if (name == "STEP-SIZE") {
		target->set_stepsize(StepSizeOf(element.GetText()));
	} else if (name == "INVALID-VALUE") {
		ValueSpecificationProcessor value("INVALID-VALUE", target->mutable_invalidvalue());
		element.Accept(&value);
	}
	return false;
}

bool SymbolPropsProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "SYMBOL-PROPS")
		return true;
	if (name == "SYMBOL") {
		const char* text = element.GetText();
		target->set_symbol(text ? text : "");
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

} // namespace AUTOSAR::Foundation
