// The data-type processors over fragments: value specifications, data definitions, compu
// methods, constraints, implementation, CPP and application data types, mapping sets.

#include "ARXMLTestSupport.h"

#include "AUTOSAR/Foundation/ApplicationArrayDataTypeProcessor.h"
#include "AUTOSAR/Foundation/ApplicationPrimitiveDataTypeProcessor.h"
#include "AUTOSAR/Foundation/ApplicationRecordDataTypeProcessor.h"
#include "AUTOSAR/Foundation/CompuMethodProcessor.h"
#include "AUTOSAR/Foundation/DataConstraintProcessor.h"
#include "AUTOSAR/Foundation/DataTypeMappingSetProcessor.h"
#include "AUTOSAR/Foundation/ImplementationDataTypeProcessor.h"
#include "AUTOSAR/Foundation/StdCPPImplementationDataTypeProcessor.h"
#include "AUTOSAR/Foundation/SwDataDefPropsProcessor.h"
#include "AUTOSAR/Foundation/ValueSpecificationProcessor.h"
#include "Runtime/Unit.h"

#include <charconv>
#include <clocale>
#include <cmath>

namespace {

using namespace ARXMLTest;
using namespace AUTOSAR::Foundation;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
namespace rpc = morvadelle::tarqo::rpc;

std::string Show(const rpc::Runtime::ValueSpecification& value) {
	using V = rpc::Runtime::ValueSpecification;
	switch (value.Value_case()) {
	case V::kUnsigned:
		return "U:" + std::to_string(value.unsigned_());
	case V::kSigned:
		return "S:" + std::to_string(value.signed_());
	case V::kFloating: {
		char text[64];
		auto end = std::to_chars(text, text + sizeof text, value.floating()).ptr;
		return "F:" + std::string(text, end);
	}
	case V::kText:
		return "T:" + value.text();
	default:
		return "none";
	}
}

std::string Show(const rpc::Runtime::CompuScale::Bound& bound) {
	static const char* const types[] = {"C", "O", "I"};
	return std::string(types[bound.type()]) + ":" + bound.value();
}

// A rule's limits as "lower upper", "-" for a missing side; "none" without a rule.
std::string ShowRule(const rpc::Runtime::DataConstraint& config) {
	if (config.rules_size() == 0)
		return "none";
	EXPECT_EQ(config.rules_size(), 1);
	const auto& limits = config.rules(0).limits();
	return (limits.has_lowerlimit() ? Show(limits.lowerlimit()) : "-") + " " +
	       (limits.has_upperlimit() ? Show(limits.upperlimit()) : "-");
}

template <typename T>
std::vector<std::string> IDs(const std::vector<std::shared_ptr<T>>& objects) {
	std::vector<std::string> ids;
	for (const auto& object : objects)
		ids.push_back(std::dynamic_pointer_cast<Core::ResolverObject>(object)->ID());
	return ids;
}

std::vector<std::string> ChildIDs(const std::shared_ptr<Core::ResolverObject>& object) {
	std::vector<std::string> ids;
	for (const auto& child : object->Children())
		ids.push_back(std::dynamic_pointer_cast<Core::ResolverObject>(child)->ID());
	std::sort(ids.begin(), ids.end());
	return ids;
}

class DataTypes : public Processor {
protected:
	rpc::Runtime::ValueSpecification Value(const std::string& inner) {
		rpc::Runtime::ValueSpecification value;
		ValueSpecificationProcessor processor("INVALID-VALUE", &value);
		Parse("<INVALID-VALUE>" + inner + "</INVALID-VALUE>").Accept(&processor);
		return value;
	}
	rpc::Runtime::DataDefinition Props(const std::string& text, const char* own = "SW-DATA-DEF-PROPS") {
		rpc::Runtime::DataDefinition definition;
		SwDataDefPropsProcessor processor(&definition, own, document.get());
		Parse(text).Accept(&processor);
		return definition;
	}
};

TEST_F(DataTypes, ValueSpecifications) {
	Begin();
	auto number = [](const std::string& text) {
		return "<NUMERICAL-VALUE-SPECIFICATION><SHORT-LABEL>x</SHORT-LABEL><VALUE>" + text +
		       "</VALUE></NUMERICAL-VALUE-SPECIFICATION>";
	};
	struct Case {
		std::string inner;
		std::string value;
		bool warned;
	};
	const std::vector<Case> cases = {
	    {number("255"), "U:255", false},
	    {number("-1"), "S:-1", false},
	    {number("-1.5"), "F:-1.5", false},
	    {number("3.0"), "F:3", false},
	    {number("1e3"), "F:1000", false},
	    {number("0.5E-1"), "F:0.05", false},
	    {number("0x10"), "U:16", false},
	    {number("0b101"), "U:5", false},
	    {number("010"), "U:8", false},
	    {number(" 7\n"), "U:7", false},
	    {number("+7"), "U:7", false},
	    {number("INF"), "F:inf", false},
	    {number("-INF"), "F:-inf", false},
	    {number("NaN"), "F:nan", false},
	    {number("18446744073709551615"), "U:18446744073709551615", false},
	    {number("-9223372036854775808"), "S:-9223372036854775808", false},
	    {number("18446744073709551616"), "none", true},
	    {number("-9223372036854775809"), "none", true},
	    {number("12abc"), "none", true},
	    {number(""), "none", true},
	    {number("1,5"), "none", true},
	    {number("09"), "none", true},
	    {number("1e999"), "none", true},
	    {number("inf"), "none", true},
	    {number("0x"), "none", true},
	    {number("."), "none", true},
	    {number("1 2"), "none", true},
	    {"<TEXT-VALUE-SPECIFICATION><VALUE>42</VALUE></TEXT-VALUE-SPECIFICATION>", "T:42", false},
	    {"<TEXT-VALUE-SPECIFICATION><VALUE/></TEXT-VALUE-SPECIFICATION>", "T:", false},
	    {"<VALUE>5</VALUE>", "none", false},
	    {"<APPLICATION-VALUE-SPECIFICATION><VALUE>5</VALUE></APPLICATION-VALUE-SPECIFICATION>", "none", false},
	    // A later VALUE replaces an earlier one; an invalid one leaves the earlier value.
	    {"<NUMERICAL-VALUE-SPECIFICATION><VALUE>1</VALUE><VALUE>-2</VALUE><VALUE>x</VALUE>"
	     "</NUMERICAL-VALUE-SPECIFICATION>",
	     "S:-2", true},
	};
	// The same texts give the same values under a decimal-comma locale.
	const char* previous = std::setlocale(LC_NUMERIC, nullptr);
	const std::string saved = previous ? previous : "C";
	bool commaLocale = false;
	for (bool comma : {false, true}) {
		if (comma && !(commaLocale = DecimalCommaLocale(dir.path)))
			break;
		for (const auto& [inner, value, warned] : cases) {
			log.Clear();
			EXPECT_EQ(Show(Value(inner)), value) << inner << (comma ? " with a decimal comma" : "");
			auto lines = log.Tagged("ARXML");
			if (!warned) {
				EXPECT_TRUE(lines.empty()) << inner;
				continue;
			}
			ASSERT_EQ(lines.size(), 1u) << inner;
			EXPECT_EQ(lines[0].level, Level::Warning);
			EXPECT_TRUE(lines[0].message.starts_with("Invalid numerical VALUE ")) << lines[0].message;
		}
	}
	std::setlocale(LC_NUMERIC, saved.c_str());
	log.Clear();
	Value(number("12abc"));
	EXPECT_EQ(log.Tagged("ARXML"), (std::vector<Line>{{Level::Warning, "ARXML", "Invalid numerical VALUE 12abc"}}));
	if (!commaLocale)
		GTEST_SKIP() << "no decimal-comma locale: de_DE.UTF-8 is not installed and localedef could not make it";
}

TEST_F(DataTypes, DataDefinitions) {
	Begin();
	// A reference inside variants equals one directly under the block, absolute or not.
	auto direct = Props("<SW-DATA-DEF-PROPS><SHORT-NAME>ignored</SHORT-NAME>"
	                    "<COMPU-METHOD-REF DEST=\"COMPU-METHOD\">CM/A</COMPU-METHOD-REF></SW-DATA-DEF-PROPS>");
	auto nested = Props("<SW-DATA-DEF-PROPS><SW-DATA-DEF-PROPS-VARIANTS><SW-DATA-DEF-PROPS-CONDITIONAL>"
	                    "<COMPU-METHOD-REF DEST=\"COMPU-METHOD\">/CM/A</COMPU-METHOD-REF>"
	                    "</SW-DATA-DEF-PROPS-CONDITIONAL></SW-DATA-DEF-PROPS-VARIANTS></SW-DATA-DEF-PROPS>");
	EXPECT_EQ(direct.compumethod().ref(), "Packages/CM/A");
	EXPECT_EQ(nested.SerializeAsString(), direct.SerializeAsString());

	// Conditionals read into one target: a later one replaces only what it sets.
	auto merged = Props("<SW-DATA-DEF-PROPS><SW-DATA-DEF-PROPS-VARIANTS>"
	                    "<SW-DATA-DEF-PROPS-CONDITIONAL><UNIT-REF>/U/a</UNIT-REF><BASE-TYPE-REF>/B/x</BASE-TYPE-REF>"
	                    "<DISPLAY-FORMAT>%d</DISPLAY-FORMAT></SW-DATA-DEF-PROPS-CONDITIONAL>"
	                    "<SW-DATA-DEF-PROPS-CONDITIONAL><UNIT-REF>/U/b</UNIT-REF><BASE-TYPE-REF/>"
	                    "<DATA-CONSTR-REF>/C/c</DATA-CONSTR-REF></SW-DATA-DEF-PROPS-CONDITIONAL>"
	                    "</SW-DATA-DEF-PROPS-VARIANTS></SW-DATA-DEF-PROPS>");
	EXPECT_EQ(merged.unit().ref(), "Packages/U/b");
	EXPECT_EQ(merged.basetype().ref(), "Packages/B/x");
	EXPECT_EQ(merged.dataconstraints().ref(), "Packages/C/c");
	EXPECT_EQ(merged.displayformat(), "%d");
	EXPECT_FALSE(merged.has_compumethod());
	EXPECT_FALSE(merged.has_invalidvalue());

	// Started on another block name, the visitor reads it as its own.
	auto network = Props("<NETWORK-REPRESENTATION-PROPS><SW-DATA-DEF-PROPS-VARIANTS><SW-DATA-DEF-PROPS-CONDITIONAL>"
	                     "<BASE-TYPE-REF>/B/u8</BASE-TYPE-REF></SW-DATA-DEF-PROPS-CONDITIONAL>"
	                     "</SW-DATA-DEF-PROPS-VARIANTS></NETWORK-REPRESENTATION-PROPS>",
	                     "NETWORK-REPRESENTATION-PROPS");
	EXPECT_EQ(network.basetype().ref(), "Packages/B/u8");
	EXPECT_FALSE(Props("<NETWORK-REPRESENTATION-PROPS><BASE-TYPE-REF>/B/u8</BASE-TYPE-REF>"
	                   "</NETWORK-REPRESENTATION-PROPS>")
	                 .has_basetype());

	struct StepCase {
		const char* text;
		float value;
	};
	for (auto [text, value] : {StepCase{"0.1", 0.1f}, StepCase{"abc", 0.0f}, StepCase{"", 0.0f},
	                           StepCase{"1e999", 0.0f}, StepCase{"-2.5", -2.5f},
	                           StepCase{"1e300", std::numeric_limits<float>::infinity()}}) {
		auto step = Props(std::string("<SW-DATA-DEF-PROPS><STEP-SIZE>") + text + "</STEP-SIZE></SW-DATA-DEF-PROPS>");
		EXPECT_EQ(step.stepsize(), value) << text;
	}

	auto invalid = Props("<SW-DATA-DEF-PROPS><INVALID-VALUE><SHORT-LABEL>x</SHORT-LABEL></INVALID-VALUE>"
	                     "</SW-DATA-DEF-PROPS>");
	EXPECT_TRUE(invalid.has_invalidvalue());
	EXPECT_EQ(Show(invalid.invalidvalue()), "none");
	auto given = Props("<SW-DATA-DEF-PROPS><INVALID-VALUE><NUMERICAL-VALUE-SPECIFICATION><VALUE>0xFF</VALUE>"
	                   "</NUMERICAL-VALUE-SPECIFICATION></INVALID-VALUE></SW-DATA-DEF-PROPS>");
	EXPECT_EQ(Show(given.invalidvalue()), "U:255");

	rpc::Communication::SymbolProps symbol;
	SymbolPropsProcessor symbols(document.get(), &symbol);
	Parse("<SYMBOL-PROPS><SHORT-NAME>ns</SHORT-NAME><SYMBOL/></SYMBOL-PROPS>").Accept(&symbols);
	EXPECT_EQ(symbols.ShortName(), "ns");
	EXPECT_EQ(symbol.symbol(), "");
	EXPECT_FALSE(symbol.has_longname());
}

TEST_F(DataTypes, CompuMethodScales) {
	Begin();
	rpc::Runtime::CompuMethod message;
	auto method = Run<CompuMethodProcessor>(
	    "<COMPU-METHOD UUID=\"3bc9da2d-3817-477a-be05-5bf9b9c26704\"><SHORT-NAME>CM</SHORT-NAME>"
	    "<CATEGORY>SCALE_LINEAR_AND_TEXTTABLE</CATEGORY><UNIT-REF/>"
	    "<COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>"
	    "<COMPU-SCALE><LOWER-LIMIT INTERVAL-TYPE=\"OPEN\">0</LOWER-LIMIT><UPPER-LIMIT>10</UPPER-LIMIT>"
	    "<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>-40</V><V>0.5</V></COMPU-NUMERATOR>"
	    "<COMPU-DENOMINATOR><V>3</V><V>2</V></COMPU-DENOMINATOR></COMPU-RATIONAL-COEFFS></COMPU-SCALE>"
	    "<COMPU-SCALE><SYMBOL>S</SYMBOL><LOWER-LIMIT INTERVAL-TYPE=\"infinite\">-1</LOWER-LIMIT>"
	    "<UPPER-LIMIT INTERVAL-TYPE=\"CLOSED\">-1</UPPER-LIMIT><COMPU-CONST><VT>low</VT></COMPU-CONST></COMPU-SCALE>"
	    "<COMPU-SCALE><LOWER-LIMIT>20</LOWER-LIMIT><UPPER-LIMIT INTERVAL-TYPE=\"bogus\">20</UPPER-LIMIT>"
	    "<COMPU-CONST><V>42</V></COMPU-CONST></COMPU-SCALE>"
	    "<COMPU-SCALE><LOWER-LIMIT/><COMPU-CONST><VT>first</VT></COMPU-CONST>"
	    "<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>1</V></COMPU-NUMERATOR></COMPU-RATIONAL-COEFFS></COMPU-SCALE>"
	    "</COMPU-SCALES></COMPU-INTERNAL-TO-PHYS>"
	    "<COMPU-PHYS-TO-INTERNAL><COMPU-SCALES><COMPU-SCALE><COMPU-CONST><VT>back</VT></COMPU-CONST></COMPU-SCALE>"
	    "</COMPU-SCALES></COMPU-PHYS-TO-INTERNAL></COMPU-METHOD>",
	    message);
	ASSERT_TRUE(method);
	EXPECT_EQ(method->UUID().ToString(), "3bc9da2d-3817-477a-be05-5bf9b9c26704");
	auto config = method->CopyConfiguration();
	ASSERT_EQ(config.internaltophysical_size(), 4);
	const auto& linear = config.internaltophysical(0);
	EXPECT_EQ(Show(linear.limits().lowerlimit()), "O:0");
	EXPECT_EQ(Show(linear.limits().upperlimit()), "C:10");
	EXPECT_EQ(std::vector<double>(linear.rational().numerator().begin(), linear.rational().numerator().end()),
	          (std::vector<double>{-40, 0.5}));
	EXPECT_EQ(linear.rational().denominator(), 2);
	const auto& text = config.internaltophysical(1);
	EXPECT_EQ(Show(text.limits().lowerlimit()), "I:-1");
	EXPECT_EQ(Show(text.limits().upperlimit()), "C:-1");
	EXPECT_EQ(text.constant().text(), "low");
	EXPECT_EQ(text.symbol(), "S");
	const auto& number = config.internaltophysical(2);
	EXPECT_EQ(Show(number.limits().upperlimit()), "C:20");
	EXPECT_EQ(number.constant().number(), 42);
	const auto& last = config.internaltophysical(3);
	EXPECT_FALSE(last.has_limits());
	EXPECT_TRUE(last.has_rational()); // the last of constant and coefficients decides
	// An empty UNIT-REF and the category set no unit.
	EXPECT_EQ(config.UnitOneof_case(), rpc::Runtime::CompuMethod::UNITONEOF_NOT_SET);
	// The numeric constant compiles and converts.
	EXPECT_EQ(std::get<Core::Numeric>(method->InternalToPhysical(Core::Numeric(int64_t{20}))).ToString(), "42");
}

TEST_F(DataTypes, DataConstraints) {
	Begin();
	auto limit = [](const char* tag, const char* value, const char* type = nullptr) {
		return std::string("<") + tag + (type ? std::string(" INTERVAL-TYPE=\"") + type + "\"" : "") + ">" + value +
		       "</" + tag + ">";
	};
	auto internal = [](const std::string& limits) { return "<INTERNAL-CONSTRS>" + limits + "</INTERNAL-CONSTRS>"; };
	auto phys = [](const std::string& limits) { return "<PHYS-CONSTRS>" + limits + "</PHYS-CONSTRS>"; };
	auto rule = [](const std::string& body) { return "<DATA-CONSTR-RULE>" + body + "</DATA-CONSTR-RULE>"; };
	struct Case {
		std::string rules;
		std::string expected;
	};
	for (const auto& [rules, expected] : std::vector<Case>{
	         {rule(phys(limit("LOWER-LIMIT", "0") + limit("UPPER-LIMIT", "100")) +
	               internal(limit("LOWER-LIMIT", "0") + limit("UPPER-LIMIT", "255"))),
	          "C:0 C:255"},
	         {rule(phys(limit("LOWER-LIMIT", "0") + limit("UPPER-LIMIT", "100"))), "none"},
	         {rule(internal(limit("LOWER-LIMIT", "0") + limit("UPPER-LIMIT", "10"))) +
	              rule(internal(limit("LOWER-LIMIT", "5") + limit("UPPER-LIMIT", "20"))),
	          "C:5 C:20"},
	         {rule(internal(limit("UPPER-LIMIT", "7"))), "- C:7"},
	         {rule(internal(limit("LOWER-LIMIT", "-INF", "INFINITE") + limit("UPPER-LIMIT", "1.5", "OPEN"))),
	          "I:-INF O:1.5"},
	         {rule(internal("<LOWER-LIMIT/><UPPER-LIMIT INTERVAL-TYPE=\"OPEN\"/>")), "none"},
	         {"", "none"},
	     }) {
		rpc::Runtime::DataConstraint message;
		auto constraint = Run<DataConstraintProcessor>(
		    "<DATA-CONSTR UUID=\"3bc9da2d-3817-477a-be05-5bf9b9c26704\"><SHORT-NAME>DC</SHORT-NAME><DATA-CONSTR-RULES>" +
		        rules + "</DATA-CONSTR-RULES></DATA-CONSTR>",
		    message);
		ASSERT_TRUE(constraint) << rules;
		EXPECT_EQ(ShowRule(constraint->CopyConfiguration()), expected) << rules;
		EXPECT_NE(constraint->UUID().ToString(), "3bc9da2d-3817-477a-be05-5bf9b9c26704");
		package->Remove(constraint);
	}
	rpc::Runtime::DataConstraint unnamed;
	EXPECT_FALSE(Run<DataConstraintProcessor>("<DATA-CONSTR><DATA-CONSTR-RULES/></DATA-CONSTR>", unnamed));
}

TEST_F(DataTypes, ImplementationDataTypes) {
	Begin();
	rpc::Runtime::ImplementationDataType message;
	auto type = Run<ImplementationDataTypeProcessor>(
	    "<IMPLEMENTATION-DATA-TYPE UUID=\"3bc9da2d-3817-477a-be05-5bf9b9c26704\"><SHORT-NAME>T</SHORT-NAME>"
	    "<CATEGORY>STRUCTURE</CATEGORY><SW-DATA-DEF-PROPS><SW-DATA-DEF-PROPS-VARIANTS><SW-DATA-DEF-PROPS-CONDITIONAL>"
	    "<COMPU-METHOD-REF>/CM/A</COMPU-METHOD-REF><UNIT-REF>/U/u</UNIT-REF>"
	    "</SW-DATA-DEF-PROPS-CONDITIONAL></SW-DATA-DEF-PROPS-VARIANTS></SW-DATA-DEF-PROPS>"
	    "<SUB-ELEMENTS>"
	    "<IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME>A</SHORT-NAME><CATEGORY>VALUE</CATEGORY>"
	    "</IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	    "<IMPLEMENTATION-DATA-TYPE-ELEMENT><CATEGORY>VALUE</CATEGORY></IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	    "<IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME>B</SHORT-NAME><CATEGORY>STRUCTURE</CATEGORY><SUB-ELEMENTS>"
	    "<IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME>Inner</SHORT-NAME><CATEGORY>TYPE_REFERENCE</CATEGORY>"
	    "<SW-DATA-DEF-PROPS><SW-DATA-DEF-PROPS-VARIANTS><SW-DATA-DEF-PROPS-CONDITIONAL>"
	    "<IMPLEMENTATION-DATA-TYPE-REF>/T/X</IMPLEMENTATION-DATA-TYPE-REF>"
	    "</SW-DATA-DEF-PROPS-CONDITIONAL></SW-DATA-DEF-PROPS-VARIANTS></SW-DATA-DEF-PROPS>"
	    "</IMPLEMENTATION-DATA-TYPE-ELEMENT></SUB-ELEMENTS></IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	    "</SUB-ELEMENTS><TYPE-EMITTER>TE</TYPE-EMITTER></IMPLEMENTATION-DATA-TYPE>",
	    message);
	ASSERT_TRUE(type);
	EXPECT_NE(type->UUID().ToString(), "3bc9da2d-3817-477a-be05-5bf9b9c26704");
	EXPECT_EQ(MemberIDs(package), (std::vector<std::string>{"A", "B", "Inner", "T"}));
	EXPECT_EQ(IDs(type->Elements()), (std::vector<std::string>{"A", "B"}));
	EXPECT_EQ(ChildIDs(type), (std::vector<std::string>{"A", "B"}));
	auto b = Member<Runtime::ImplementationDataType>(package, "B");
	EXPECT_EQ(IDs(b->Elements()), (std::vector<std::string>{"Inner"}));

	auto config = type->CopyConfiguration();
	EXPECT_EQ(config.category(), "STRUCTURE");
	EXPECT_EQ(config.typeemitter(), "TE");
	EXPECT_EQ(config.properties().compumethod().ref(), "Packages/CM/A");
	EXPECT_FALSE(config.properties().has_implementationdatatyperef());
	ASSERT_EQ(config.elements_size(), 3);
	EXPECT_FALSE(config.elements(0).has_properties());
	EXPECT_EQ(config.elements(1).category(), "VALUE"); // the unnamed element's entry stays
	EXPECT_EQ(config.elements(2).category(), "STRUCTURE");
	EXPECT_FALSE(config.elements(2).has_properties());
	EXPECT_EQ(config.elements(2).elements(0).properties().implementationdatatyperef().ref(), "Packages/T/X");
}

TEST_F(DataTypes, StdCPPImplementationDataTypes) {
	Begin();
	rpc::Communication::StdCPPImplementationDataType message;
	auto type = Run<StdCPPImplementationDataTypeProcessor>(
	    "<STD-CPP-IMPLEMENTATION-DATA-TYPE UUID=\"3bc9da2d-3817-477a-be05-5bf9b9c26704\"><SHORT-NAME>S</SHORT-NAME>"
	    "<LONG-NAME><L-4 L=\"EN\">Struct</L-4></LONG-NAME><CATEGORY>STRUCTURE</CATEGORY><HEADER-FILE/>"
	    "<NAMESPACES><SYMBOL-PROPS><SHORT-NAME>a</SHORT-NAME><SYMBOL>ns_a</SYMBOL></SYMBOL-PROPS></NAMESPACES>"
	    "<TYPE-REFERENCE-REF>/T/first</TYPE-REFERENCE-REF><TYPE-REFERENCE-REF>/T/own</TYPE-REFERENCE-REF>"
	    "<SW-DATA-DEF-PROPS><UNIT-REF>/U/u</UNIT-REF></SW-DATA-DEF-PROPS>"
	    "<SUB-ELEMENTS>"
	    "<CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME>x</SHORT-NAME><IS-OPTIONAL>true</IS-OPTIONAL>"
	    "<TYPE-REFERENCE><INPLACE>true</INPLACE><TYPE-REFERENCE-REF>/T/u8</TYPE-REFERENCE-REF></TYPE-REFERENCE>"
	    "</CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	    "<CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT><IS-OPTIONAL>true</IS-OPTIONAL></CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	    "<CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT UUID=\"75afc144ad524d9e8cb9c19fc2ab8ac9\"><SHORT-NAME>y</SHORT-NAME>"
	    "<IS-OPTIONAL>yes</IS-OPTIONAL></CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	    "</SUB-ELEMENTS>"
	    "<TEMPLATE-ARGUMENTS><CPP-TEMPLATE-ARGUMENT><CATEGORY/><INPLACE>1</INPLACE>"
	    "<TEMPLATE-TYPE-REF>/T/arg</TEMPLATE-TYPE-REF></CPP-TEMPLATE-ARGUMENT></TEMPLATE-ARGUMENTS>"
	    "</STD-CPP-IMPLEMENTATION-DATA-TYPE>",
	    message);
	ASSERT_TRUE(type);
	EXPECT_EQ(type->UUID().ToString(), "3bc9da2d-3817-477a-be05-5bf9b9c26704");
	EXPECT_EQ(MemberIDs(package), (std::vector<std::string>{"S", "x", "y"}));
	EXPECT_EQ(ChildIDs(type), (std::vector<std::string>{"x", "y"}));
	auto y = Member<Communication::CPPImplementationDataTypeElement>(package, "y");
	ASSERT_TRUE(y);
	EXPECT_EQ(y->UUID().ToString(), "75afc144-ad52-4d9e-8cb9-c19fc2ab8ac9");
	std::vector<std::string> parents;
	for (const auto& parent : y->Parents())
		parents.push_back(std::dynamic_pointer_cast<Core::ResolverObject>(parent)->ID());
	std::sort(parents.begin(), parents.end());
	EXPECT_EQ(parents, (std::vector<std::string>{"P", "S"}));

	auto config = type->CopyConfiguration();
	EXPECT_EQ(config.category(), "STRUCTURE");
	EXPECT_EQ(config.headerfile(), "");
	EXPECT_EQ(config.longname().localizations(0).value(), "Struct");
	EXPECT_EQ(config.typereference().ref(), "Packages/T/own");
	EXPECT_EQ(config.swdatadefprops().unit().ref(), "Packages/U/u");
	ASSERT_EQ(config.namespaces_size(), 1);
	EXPECT_EQ(config.namespaces(0).symbol(), "ns_a");
	ASSERT_EQ(config.subelements_size(), 3);
	EXPECT_TRUE(config.subelements(0).isoptional());
	EXPECT_TRUE(config.subelements(0).typereference().inplace());
	EXPECT_EQ(config.subelements(0).typereference().typereference().ref(), "Packages/T/u8");
	EXPECT_FALSE(config.subelements(2).isoptional());
	ASSERT_EQ(config.templatearguments_size(), 1);
	EXPECT_EQ(config.templatearguments(0).category(), "");
	EXPECT_TRUE(config.templatearguments(0).inplace());
	EXPECT_EQ(config.templatearguments(0).templatetype().ref(), "Packages/T/arg");
	EXPECT_TRUE(y->CopyConfiguration().has_longname());

	// Without a name, the type is not made; its named elements are, under the package.
	rpc::Communication::StdCPPImplementationDataType unnamed;
	EXPECT_FALSE(Run<StdCPPImplementationDataTypeProcessor>(
	    "<STD-CPP-IMPLEMENTATION-DATA-TYPE><SUB-ELEMENTS><CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME>z"
	    "</SHORT-NAME></CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT></SUB-ELEMENTS></STD-CPP-IMPLEMENTATION-DATA-TYPE>",
	    unnamed));
	EXPECT_TRUE(Member(package, "z"));
}

TEST_F(DataTypes, ApplicationDataTypes) {
	Begin();
	rpc::Runtime::ApplicationPrimitiveDataType primitiveMessage;
	auto primitive = Run<ApplicationPrimitiveDataTypeProcessor>(
	    "<APPLICATION-PRIMITIVE-DATA-TYPE UUID=\"3bc9da2d-3817-477a-be05-5bf9b9c26704\"><SHORT-NAME>Prim</SHORT-NAME>"
	    "<LONG-NAME><L-4>lost</L-4></LONG-NAME><CATEGORY>VALUE</CATEGORY>"
	    "<SW-DATA-DEF-PROPS><COMPU-METHOD-REF>/CM/a</COMPU-METHOD-REF></SW-DATA-DEF-PROPS>"
	    "<SW-DATA-DEF-PROPS><UNIT-REF>/U/b</UNIT-REF></SW-DATA-DEF-PROPS></APPLICATION-PRIMITIVE-DATA-TYPE>",
	    primitiveMessage);
	ASSERT_TRUE(primitive);
	EXPECT_NE(primitive->UUID().ToString(), "3bc9da2d-3817-477a-be05-5bf9b9c26704");
	auto primitiveConfig = primitive->CopyConfiguration();
	EXPECT_EQ(primitiveConfig.category(), "VALUE");
	ASSERT_EQ(primitiveConfig.properties_size(), 2);
	EXPECT_EQ(primitiveConfig.properties(0).compumethod().ref(), "Packages/CM/a");
	EXPECT_EQ(primitiveConfig.properties(1).unit().ref(), "Packages/U/b");
	EXPECT_FALSE(primitiveConfig.properties(1).has_compumethod());

	// The DEST alone chooses the reference kind; the last TYPE-TREF of a known kind stays.
	using ArrayElement = rpc::Runtime::ApplicationArrayElement;
	struct TRefCase {
		std::string trefs;
		ArrayElement::TypeTRefCase kind;
		std::string ref;
	};
	for (const auto& [trefs, kind, ref] : std::vector<TRefCase>{
	         {"<TYPE-TREF DEST=\"application-record-data-type\">/R/r</TYPE-TREF>",
	          ArrayElement::kApplicationRecordDataType, "Packages/R/r"},
	         {"<TYPE-TREF DEST=\"APPLICATION-PRIMITIVE-DATA-TYPE\">/R/p</TYPE-TREF>"
	          "<TYPE-TREF DEST=\"APPLICATION-ARRAY-DATA-TYPE\">/R/a</TYPE-TREF>",
	          ArrayElement::kApplicationArrayDataType, "Packages/R/a"},
	         {"<TYPE-TREF DEST=\"APPLICATION-PRIMITIVE-DATA-TYPE\">/R/p</TYPE-TREF>"
	          "<TYPE-TREF DEST=\"SW-BASE-TYPE\">/R/s</TYPE-TREF><TYPE-TREF>/R/n</TYPE-TREF>"
	          "<TYPE-TREF DEST=\"APPLICATION-ARRAY-DATA-TYPE\"/>",
	          ArrayElement::kApplicationPrimitiveDataType, "Packages/R/p"},
	         {"<TYPE-TREF DEST=\"SW-BASE-TYPE\">/R/s</TYPE-TREF>", ArrayElement::TYPETREF_NOT_SET, ""},
	     }) {
		rpc::Runtime::ApplicationArrayDataType message;
		auto array = Run<ApplicationArrayDataTypeProcessor>(
		    "<APPLICATION-ARRAY-DATA-TYPE><SHORT-NAME>Arr</SHORT-NAME><CATEGORY>ARRAY</CATEGORY>"
		    "<ELEMENT><SHORT-NAME>E</SHORT-NAME><ARRAY-SIZE-SEMANTICS>fixed-Size</ARRAY-SIZE-SEMANTICS>"
		    "<MAX-NUMBER-OF-ELEMENTS>16</MAX-NUMBER-OF-ELEMENTS>" +
		        trefs + "</ELEMENT></APPLICATION-ARRAY-DATA-TYPE>",
		    message);
		ASSERT_TRUE(array) << trefs;
		auto element = array->CopyConfiguration().element();
		EXPECT_EQ(element.TypeTRef_case(), kind) << trefs;
		if (kind == ArrayElement::kApplicationRecordDataType)
			EXPECT_EQ(element.applicationrecorddatatype().ref(), ref);
		if (kind == ArrayElement::kApplicationArrayDataType)
			EXPECT_EQ(element.applicationarraydatatype().ref(), ref);
		if (kind == ArrayElement::kApplicationPrimitiveDataType)
			EXPECT_EQ(element.applicationprimitivedatatype().ref(), ref);
		EXPECT_EQ(element.maxelements(), 16u);
		EXPECT_EQ(element.arraysizesemantics(), "fixed-Size");
		// The element object is the array's child, not the package's.
		EXPECT_EQ(ChildIDs(array), (std::vector<std::string>{"E"}));
		EXPECT_EQ(MemberIDs(package), (std::vector<std::string>{"Arr", "Prim"}));
		package->Remove(array);
	}
	for (auto [text, value] : {std::pair{"<MAX-NUMBER-OF-ELEMENTS/>", 0u}, {"", 0u},
	                           {"<MAX-NUMBER-OF-ELEMENTS>99999999999999999999</MAX-NUMBER-OF-ELEMENTS>", 0u},
	                           {"<MAX-NUMBER-OF-ELEMENTS>-1</MAX-NUMBER-OF-ELEMENTS>", 0u}}) {
		rpc::Runtime::ApplicationArrayDataType message;
		auto array = Run<ApplicationArrayDataTypeProcessor>(
		    std::string("<APPLICATION-ARRAY-DATA-TYPE><SHORT-NAME>Arr2</SHORT-NAME><ELEMENT>") + text +
		        "</ELEMENT></APPLICATION-ARRAY-DATA-TYPE>",
		    message);
		ASSERT_TRUE(array);
		auto config = array->CopyConfiguration();
		EXPECT_TRUE(config.has_element());
		EXPECT_EQ(config.element().maxelements(), value) << text;
		EXPECT_TRUE(ChildIDs(array).empty()); // an unnamed ELEMENT makes no object
		package->Remove(array);
	}

	rpc::Runtime::ApplicationRecordDataType recordMessage;
	auto record = Run<ApplicationRecordDataTypeProcessor>(
	    "<APPLICATION-RECORD-DATA-TYPE><SHORT-NAME>Rec</SHORT-NAME><CATEGORY>STRUCTURE</CATEGORY><ELEMENTS>"
	    "<APPLICATION-RECORD-ELEMENT><SHORT-NAME>m1</SHORT-NAME>"
	    "<TYPE-TREF DEST=\"APPLICATION-RECORD-DATA-TYPE\">/R/inner</TYPE-TREF></APPLICATION-RECORD-ELEMENT>"
	    "<APPLICATION-RECORD-ELEMENT><CATEGORY>VALUE</CATEGORY></APPLICATION-RECORD-ELEMENT>"
	    "<APPLICATION-RECORD-ELEMENT><SHORT-NAME>m3</SHORT-NAME>"
	    "<TYPE-TREF DEST=\"APPLICATION-PRIMITIVE-DATA-TYPE\">/R/p</TYPE-TREF>"
	    "<TYPE-TREF DEST=\"APPLICATION-ARRAY-DATA-TYPE\">/R/a</TYPE-TREF></APPLICATION-RECORD-ELEMENT>"
	    "</ELEMENTS></APPLICATION-RECORD-DATA-TYPE>",
	    recordMessage);
	ASSERT_TRUE(record);
	auto recordConfig = record->CopyConfiguration();
	ASSERT_EQ(recordConfig.elements_size(), 3);
	EXPECT_EQ(recordConfig.elements(0).applicationrecorddatatype().ref(), "Packages/R/inner");
	EXPECT_EQ(recordConfig.elements(1).category(), "VALUE");
	EXPECT_EQ(recordConfig.elements(2).applicationarraydatatype().ref(), "Packages/R/a");
	EXPECT_EQ(IDs(record->Elements()), (std::vector<std::string>{"m1", "m3"}));
	EXPECT_EQ(ChildIDs(record), (std::vector<std::string>{"m1", "m3"}));
	EXPECT_EQ(MemberIDs(package), (std::vector<std::string>{"Prim", "Rec"}));
}

TEST_F(DataTypes, MappingSets) {
	Begin();
	rpc::Runtime::DataTypeMappingSet message;
	auto set = Run<DataTypeMappingSetProcessor>(
	    "<DATA-TYPE-MAPPING-SET UUID=\"3bc9da2d-3817-477a-be05-5bf9b9c26704\"><SHORT-NAME>Maps</SHORT-NAME>"
	    "<DATA-TYPE-MAPS>"
	    "<DATA-TYPE-MAP><APPLICATION-DATA-TYPE-REF DEST=\"X\">/A/a1</APPLICATION-DATA-TYPE-REF>"
	    "<IMPLEMENTATION-DATA-TYPE-REF>I/i1</IMPLEMENTATION-DATA-TYPE-REF></DATA-TYPE-MAP>"
	    "<DATA-TYPE-MAP><APPLICATION-DATA-TYPE-REF>/A/a2</APPLICATION-DATA-TYPE-REF></DATA-TYPE-MAP>"
	    "<DATA-TYPE-MAP><APPLICATION-DATA-TYPE-REF>/A/old</APPLICATION-DATA-TYPE-REF>"
	    "<APPLICATION-DATA-TYPE-REF>/A/a3</APPLICATION-DATA-TYPE-REF>"
	    "<IMPLEMENTATION-DATA-TYPE-REF>/I/i3</IMPLEMENTATION-DATA-TYPE-REF></DATA-TYPE-MAP>"
	    "</DATA-TYPE-MAPS>"
	    "<DATA-TYPE-MAP><APPLICATION-DATA-TYPE-REF>/A/direct</APPLICATION-DATA-TYPE-REF></DATA-TYPE-MAP>"
	    "<ADMIN-DATA><DATA-TYPE-MAP><APPLICATION-DATA-TYPE-REF>/A/hidden</APPLICATION-DATA-TYPE-REF>"
	    "</DATA-TYPE-MAP></ADMIN-DATA>"
	    "</DATA-TYPE-MAPPING-SET>",
	    message);
	ASSERT_TRUE(set);
	EXPECT_NE(set->UUID().ToString(), "3bc9da2d-3817-477a-be05-5bf9b9c26704");
	EXPECT_EQ(Member(package, "Maps"), set);
	auto config = set->CopyConfiguration();
	std::vector<std::string> maps;
	for (const auto& map : config.datatypemaps())
		maps.push_back(map.applicationdatatyperef().ref() + " " +
		               (map.has_implementationdatatyperef() ? map.implementationdatatyperef().ref() : "-"));
	EXPECT_EQ(maps, (std::vector<std::string>{"Packages/A/a1 Packages/I/i1", "Packages/A/a2 -",
	                                          "Packages/A/a3 Packages/I/i3", "Packages/A/direct -"}));
}

} // namespace
