#include "AUTOSAR/Foundation/DataConstraintProcessor.h"

#include "AUTOSAR/Foundation/CompuMethodProcessor.h"

namespace AUTOSAR::Foundation {

bool DataConstraintProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "DATA-CONSTR" || name == "DATA-CONSTR-RULES" || name == "DATA-CONSTR-RULE" ||
	    name == "INTERNAL-CONSTRS")
		return true;
	bool lower = name == "LOWER-LIMIT";
	if (lower || name == "UPPER-LIMIT") {
		const char* text = element.GetText();
		const auto* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
		if (text && parent && std::string_view(parent->Value()) == "INTERNAL-CONSTRS") {
			auto* rule = message->rules_size() ? message->mutable_rules(0) : message->add_rules();
			auto* limits = rule->mutable_limits();
			ReadLimit(element, text, lower ? *limits->mutable_lowerlimit() : *limits->mutable_upperlimit());
		}
		return false;
	}
	return PackageableProcessor::VisitEnter(element, first);
}

std::shared_ptr<Runtime::DataConstraint> DataConstraintProcessor::Build() {
	return Create<Runtime::DataConstraint>("DataConstraint", *message, true);
}

} // namespace AUTOSAR::Foundation
