// Data types imported from whole files: the shared test files, checked against the values
// their XML states and against a plain reading by Python's xml.etree; which build errors end
// the import; hostile numbers and the deepest nesting the parser allows.

#include "ARXMLTestSupport.h"

#include "Runtime/ApplicationRecordDataType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/ImplementationDataType.h"
#include "Runtime/Unit.h"

#include <cstdio>
#include <fstream>

namespace {

using namespace ARXMLTest;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;
namespace rpc = morvadelle::tarqo::rpc;
namespace fs = std::filesystem;

std::string Number(double value) {
	char text[40];
	std::snprintf(text, sizeof text, "%.17g", value);
	return text;
}

std::string Show(const rpc::Runtime::CompuScale::Bound& bound) {
	static const char* const types[] = {"CLOSED", "OPEN", "INFINITE"};
	return std::string(types[bound.type()]) + ":" + bound.value();
}

// One line per compu method or constraint, in the form the checker script below writes.
std::string Describe(const std::string& path, const rpc::Runtime::CompuMethod& config) {
	std::string line = "CM " + path + " unit=" + (config.has_unitobjectref() ? config.unitobjectref().ref() : "-");
	for (const auto& scale : config.internaltophysical()) {
		const auto& limits = scale.limits();
		line += " | " + (limits.has_lowerlimit() ? Show(limits.lowerlimit()) : "-") + " " +
		        (limits.has_upperlimit() ? Show(limits.upperlimit()) : "-") + " ";
		if (scale.has_constant() && scale.constant().has_text()) {
			line += "T:" + scale.constant().text();
		} else if (scale.has_constant()) {
			line += "N:" + Number(scale.constant().number());
		} else if (scale.has_rational()) {
			line += "R:";
			for (double n : scale.rational().numerator())
				line += Number(n) + ",";
			line += "/" + Number(scale.rational().denominator());
		} else {
			line += "-";
		}
		line += " Y:" + scale.symbol();
	}
	return line;
}

std::string Describe(const std::string& path, const rpc::Runtime::DataConstraint& config) {
	std::string line = "DC " + path;
	for (const auto& rule : config.rules()) {
		const auto& limits = rule.limits();
		line += " | " + (limits.has_lowerlimit() ? Show(limits.lowerlimit()) : "-") + " " +
		        (limits.has_upperlimit() ? Show(limits.upperlimit()) : "-");
	}
	return line;
}

void DescribeAll(const std::shared_ptr<Core::ResolverObject>& collection, const std::string& path,
                 std::vector<std::string>& lines) {
	for (const auto& child : collection->Children()) {
		auto object = std::dynamic_pointer_cast<Core::ResolverObject>(child);
		std::string at = path.empty() ? object->ID() : path + "/" + object->ID();
		if (auto method = std::dynamic_pointer_cast<Runtime::CompuMethod>(object))
			lines.push_back(Describe(at, method->CopyConfiguration()));
		else if (auto constraint = std::dynamic_pointer_cast<Runtime::DataConstraint>(object))
			lines.push_back(Describe(at, constraint->CopyConfiguration()));
		else if (std::dynamic_pointer_cast<Core::ResolverOwningCollection>(object))
			DescribeAll(object, at, lines);
	}
}

// A plain reading of the COMPU-METHODs and DATA-CONSTRs of an ARXML file, as the AUTOSAR schema
// states them: the internal-to-physical scales; the unit reference under the package root;
// of the constraints only the internal limits (the last lower and upper with text).
constexpr const char* Checker = R"PY(
import sys
import xml.etree.ElementTree as ET

def tag(e):
    return e.tag.split('}')[-1]

def kids(e, name):
    return [c for c in e if tag(c) == name]

def kid(e, name):
    found = kids(e, name)
    return found[0] if found else None

def number(text):
    try:
        return '%.17g' % float(text)
    except (TypeError, ValueError):
        return '%.17g' % 0.0

def bound(e):
    if e is None or e.text is None:
        return '-'
    t = (e.get('INTERVAL-TYPE') or '').upper()
    return (t if t in ('OPEN', 'INFINITE') else 'CLOSED') + ':' + e.text

def ref(text):
    return 'Packages' + ('' if text.startswith('/') else '/') + text

def compu(path, e):
    unit = '-'
    for u in kids(e, 'UNIT-REF'):
        if u.text:
            unit = ref(u.text)
    line = 'CM %s unit=%s' % (path, unit)
    itp = kid(e, 'COMPU-INTERNAL-TO-PHYS')
    scales = kid(itp, 'COMPU-SCALES') if itp is not None else None
    for s in (kids(scales, 'COMPU-SCALE') if scales is not None else []):
        kind = '-'
        for c in s:
            if tag(c) == 'COMPU-CONST':
                vt, v = kid(c, 'VT'), kid(c, 'V')
                if vt is not None and vt.text is not None:
                    kind = 'T:' + vt.text
                elif v is not None:
                    kind = 'N:' + number(v.text)
            elif tag(c) == 'COMPU-RATIONAL-COEFFS':
                num = kid(c, 'COMPU-NUMERATOR')
                den = kid(c, 'COMPU-DENOMINATOR')
                coeffs = ''.join(number(v.text) + ',' for v in (kids(num, 'V') if num is not None else []))
                dens = kids(den, 'V') if den is not None else []
                kind = 'R:' + coeffs + '/' + (number(dens[-1].text) if dens else number(None))
        symbol = kid(s, 'SYMBOL')
        line += ' | %s %s %s Y:%s' % (bound(kid(s, 'LOWER-LIMIT')), bound(kid(s, 'UPPER-LIMIT')), kind,
                                       symbol.text if symbol is not None and symbol.text else '')
    return line

def constraint(path, e):
    lower = upper = None
    rules = kid(e, 'DATA-CONSTR-RULES')
    for r in (kids(rules, 'DATA-CONSTR-RULE') if rules is not None else []):
        for i in kids(r, 'INTERNAL-CONSTRS'):
            for l in kids(i, 'LOWER-LIMIT'):
                if l.text is not None:
                    lower = l
            for u in kids(i, 'UPPER-LIMIT'):
                if u.text is not None:
                    upper = u
    line = 'DC ' + path
    if lower is not None or upper is not None:
        line += ' | %s %s' % (bound(lower), bound(upper))
    return line

def walk(package, path, out):
    name = kid(package, 'SHORT-NAME')
    if name is None or not name.text:
        return
    here = path + [name.text]
    elements = kid(package, 'ELEMENTS')
    for e in (list(elements) if elements is not None else []):
        n = kid(e, 'SHORT-NAME')
        if n is None or not n.text:
            continue
        at = '/'.join(here + [n.text])
        if tag(e) == 'COMPU-METHOD':
            out.append(compu(at, e))
        elif tag(e) == 'DATA-CONSTR':
            out.append(constraint(at, e))
    for packages in kids(package, 'AR-PACKAGES'):
        for p in kids(packages, 'AR-PACKAGE'):
            walk(p, here, out)

out = []
root = ET.parse(sys.argv[1]).getroot()
for packages in kids(root, 'AR-PACKAGES'):
    for p in kids(packages, 'AR-PACKAGE'):
        walk(p, [], out)
for line in sorted(out):
    print(line)
)PY";

class DataTypeFiles : public Fixture {
protected:
	std::shared_ptr<Runtime::CompuMethod> Method(const std::shared_ptr<AUTOSAR::Foundation::ARXML>& document,
	                                              std::initializer_list<std::string> path) {
		auto method = At<Runtime::CompuMethod>(document, path);
		EXPECT_TRUE(method) << *std::prev(path.end());
		return method;
	}
	static std::vector<std::string> Scales(const rpc::Runtime::CompuMethod& config) {
		std::vector<std::string> scales;
		std::string described = Describe("", config);
		for (std::size_t at = described.find(" | "); at != std::string::npos;) {
			std::size_t next = described.find(" | ", at + 3);
			scales.push_back(described.substr(at + 3, next == std::string::npos ? next : next - at - 3));
			at = next;
		}
		return scales;
	}
	static std::string Physical(const Runtime::CompuMethod& method, int64_t internal) {
		auto value = method.InternalToPhysical(Core::Numeric(internal));
		if (auto* text = std::get_if<std::string>(&value))
			return *text;
		return std::get<Core::Numeric>(value).ToString();
	}
};

TEST_F(DataTypeFiles, CompuMethodsOfSystem42) {
	auto document = Load(Shared("cantools__system-4.2.arxml"));
	auto signal1 = Method(document, {"CompuMethod", "Signal1"});
	ASSERT_TRUE(signal1);
	EXPECT_EQ(Scales(signal1->CopyConfiguration()), (std::vector<std::string>{"CLOSED:0 CLOSED:4 R:0,10,/2 Y:"}));
	EXPECT_EQ(Physical(*signal1, 3), "15");

	auto selector = Method(document, {"CompuMethod", "MultiplexedMessageSelector"});
	ASSERT_TRUE(selector);
	EXPECT_EQ(Scales(selector->CopyConfiguration()),
	          (std::vector<std::string>{"CLOSED:0 CLOSED:0 T:SELECT_HELLO Y:", "CLOSED:1 CLOSED:1 T:SELECT_WORLD Y:",
	                                    "CLOSED:3 CLOSED:3 T:INVALID_SELECTION Y:"}));
	EXPECT_EQ(Physical(*selector, 3), "INVALID_SELECTION");

	auto signal4 = Method(document, {"CompuMethod", "Signal4"});
	ASSERT_TRUE(signal4);
	EXPECT_EQ(signal4->CopyConfiguration().unitobjectref().ref(), "Packages/Unit/zilch");
	ASSERT_TRUE(signal4->GetUnit());
	EXPECT_EQ(signal4->GetUnit()->DisplayName(), "NoUnit");

	auto signal6 = Method(document, {"CompuMethod", "Signal6"});
	ASSERT_TRUE(signal6);
	EXPECT_EQ(Scales(signal6->CopyConfiguration()),
	          (std::vector<std::string>{"CLOSED:0 CLOSED:0 T:zero Y:", "CLOSED:0 CLOSED:1 R:0,0.10000000000000001,/1 Y:"}));
	EXPECT_EQ(signal6->GetUnit(), At<Runtime::Unit>(document, {"Unit", "wizepoo"}));
	auto tenth = signal6->InternalToPhysical(Core::Numeric(int64_t{1}));
	EXPECT_EQ(std::get<Core::Numeric>(tenth).ToString(), Core::Numeric(0.1).ToString());

	auto identical = Method(document, {"CompuMethod", "Identical"});
	ASSERT_TRUE(identical);
	EXPECT_TRUE(Scales(identical->CopyConfiguration()).empty());
	EXPECT_EQ(identical->UUID().ToString(), "75afc144-ad52-4d9e-8cb9-c19fc2ab8ac9");
	EXPECT_TRUE(log.Tagged("ARXML CompuMethod").empty());
}

TEST_F(DataTypeFiles, CompuMethodsAndConstraintsOfCanmatrixAndFloatValues) {
	auto minMax = Load(Shared("canmatrix__ARXML_min_max.arxml"));
	auto encoding =
	    Method(minMax, {"VectorAutosarExplorerGeneratedObjects", "COMPUMETHODS", "New_Frame_NewPDU_NewSignal_3_Encoding"});
	ASSERT_TRUE(encoding);
	EXPECT_EQ(Scales(encoding->CopyConfiguration()),
	          (std::vector<std::string>{"CLOSED:0 CLOSED:4094 R:-400,0.5,/1 Y:"}));

	// The unit package follows the compu methods that name its unit.
	auto floats = Load(Shared("cantools__system-float-values.arxml"));
	auto noUnit = At<Runtime::Unit>(floats, {"DataTypes", "Units", "NoUnit"});
	ASSERT_TRUE(noUnit);
	for (const char* name : {"Message_1", "Message_2"}) {
		auto method = Method(floats, {"DataTypes", "CompuMethods", name});
		ASSERT_TRUE(method);
		EXPECT_EQ(method->GetUnit(), noUnit) << name;
	}
	EXPECT_EQ(Scales(Method(floats, {"DataTypes", "CompuMethods", "Message_1"})->CopyConfiguration()),
	          (std::vector<std::string>{"CLOSED:0.0 CLOSED:31.0 R:0,1,/1 Y:"}));
	auto constraints = floats->Packages();
	std::vector<std::string> lines;
	DescribeAll(At(floats, {"DataConstraints"}), "", lines);
	ASSERT_FALSE(lines.empty());
	for (const auto& line : lines)
		EXPECT_EQ(line.find(" | "), std::string::npos) << line; // no rule
}

TEST_F(DataTypeFiles, EqualAPlainReadingOfTheXML) {
	if (!fs::exists("/usr/bin/python3"))
		GTEST_SKIP() << "/usr/bin/python3 is not installed";
	std::ofstream(dir / "check.py") << Checker;
	for (const char* name : {"canmatrix__ARXMLContainerTest.arxml", "canmatrix__ARXML_min_max.arxml",
	                         "canmatrix__MyECU.ecuc.arxml", "cantools__compu_method_no_category.arxml",
	                         "cantools__ecu-extract-4.2.arxml", "cantools__system-4.2.arxml",
	                         "cantools__system-float-values.arxml"}) {
		auto path = Shared(name);
		std::string command = "/usr/bin/python3 '" + (dir / "check.py") + "' '" + path + "'";
		std::vector<std::string> expected;
		{
			FILE* pipe = popen(command.c_str(), "r");
			ASSERT_TRUE(pipe) << command;
			char buffer[4096];
			std::string output;
			while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
				output.append(buffer, read);
			ASSERT_EQ(pclose(pipe), 0) << command;
			for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
				expected.push_back(output.substr(start, end - start));
		}
		std::vector<std::string> imported;
		DescribeAll(Load(path)->Packages(), "", imported);
		std::sort(imported.begin(), imported.end());
		EXPECT_EQ(imported, expected) << name;
	}
}

// Which kinds log a failed build and go on, and which end the import.
TEST_F(DataTypeFiles, FailedBuildsOfEachKind) {
	const std::string after = "<UNIT><SHORT-NAME>After</SHORT-NAME></UNIT>";
	struct Case {
		std::string element;
		const char* tag;    // the tag of the Warning, null when the import ends
		const char* parent; // an object still made around the failed one
	};
	for (const auto& [element, tag, parent] : std::vector<Case>{
	         {"<COMPU-METHOD><SHORT-NAME> X</SHORT-NAME></COMPU-METHOD>", "ARXML CompuMethod", nullptr},
	         {"<UNIT><SHORT-NAME> X</SHORT-NAME></UNIT>", "ARXML Unit", nullptr},
	         {"<APPLICATION-PRIMITIVE-DATA-TYPE><SHORT-NAME> X</SHORT-NAME></APPLICATION-PRIMITIVE-DATA-TYPE>",
	          "ARXML ApplicationPrimitiveDataType", nullptr},
	         {"<APPLICATION-ARRAY-DATA-TYPE><SHORT-NAME> X</SHORT-NAME></APPLICATION-ARRAY-DATA-TYPE>",
	          "ARXML ApplicationArrayDataType", nullptr},
	         {"<APPLICATION-RECORD-DATA-TYPE><SHORT-NAME> X</SHORT-NAME></APPLICATION-RECORD-DATA-TYPE>",
	          "ARXML ApplicationRecordDataType", nullptr},
	         {"<APPLICATION-ARRAY-DATA-TYPE><SHORT-NAME>Arr</SHORT-NAME><ELEMENT><SHORT-NAME> X</SHORT-NAME>"
	          "</ELEMENT></APPLICATION-ARRAY-DATA-TYPE>",
	          "ARXML ApplicationArrayElement", "Arr"},
	         {"<APPLICATION-RECORD-DATA-TYPE><SHORT-NAME>Rec</SHORT-NAME><ELEMENTS><APPLICATION-RECORD-ELEMENT>"
	          "<SHORT-NAME> X</SHORT-NAME></APPLICATION-RECORD-ELEMENT></ELEMENTS></APPLICATION-RECORD-DATA-TYPE>",
	          "ARXML ApplicationRecordElement", "Rec"},
	         {"<DATA-CONSTR><SHORT-NAME> X</SHORT-NAME></DATA-CONSTR>", nullptr, nullptr},
	         {"<IMPLEMENTATION-DATA-TYPE><SHORT-NAME> X</SHORT-NAME></IMPLEMENTATION-DATA-TYPE>", nullptr, nullptr},
	         {"<IMPLEMENTATION-DATA-TYPE><SHORT-NAME>T</SHORT-NAME><SUB-ELEMENTS><IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	          "<SHORT-NAME> X</SHORT-NAME></IMPLEMENTATION-DATA-TYPE-ELEMENT></SUB-ELEMENTS></IMPLEMENTATION-DATA-TYPE>",
	          nullptr, nullptr},
	         {"<DATA-TYPE-MAPPING-SET><SHORT-NAME> X</SHORT-NAME></DATA-TYPE-MAPPING-SET>", nullptr, nullptr},
	         {"<STD-CPP-IMPLEMENTATION-DATA-TYPE><SHORT-NAME> X</SHORT-NAME></STD-CPP-IMPLEMENTATION-DATA-TYPE>", nullptr,
	          nullptr},
	         {"<STD-CPP-IMPLEMENTATION-DATA-TYPE><SHORT-NAME>S</SHORT-NAME><SUB-ELEMENTS>"
	          "<CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME> X</SHORT-NAME></CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	          "</SUB-ELEMENTS></STD-CPP-IMPLEMENTATION-DATA-TYPE>",
	          nullptr, nullptr},
	         {"<SW-BASE-TYPE><SHORT-NAME> X</SHORT-NAME></SW-BASE-TYPE>", nullptr, nullptr},
	     }) {
		log.Clear();
		if (!tag) {
			EXPECT_NE(LoadError(InPackage(element + after)), "(no error)") << element;
			continue;
		}
		auto document = LoadText(InPackage(element + after));
		EXPECT_TRUE(At(document, {"P", "After"})) << element;
		if (parent)
			EXPECT_TRUE(At(document, {"P", parent})) << element;
		auto lines = log.Tagged(tag);
		ASSERT_EQ(lines.size(), 1u) << element;
		EXPECT_EQ(lines[0].level, Level::Warning);
		EXPECT_TRUE(lines[0].message.starts_with("Failed to compile  X: ")) << lines[0].message;
	}
}

TEST_F(DataTypeFiles, CompuMethodThatDoesNotCompileAndUnitsDefinedLater) {
	auto document = LoadText(InPackage(
	    "<COMPU-METHOD><SHORT-NAME>CM</SHORT-NAME><UNIT-REF>/P/U</UNIT-REF><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>"
	    "<COMPU-SCALE><COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>1</V><V>2</V><V>3</V></COMPU-NUMERATOR>"
	    "</COMPU-RATIONAL-COEFFS></COMPU-SCALE></COMPU-SCALES></COMPU-INTERNAL-TO-PHYS></COMPU-METHOD>"
	    "<COMPU-METHOD><SHORT-NAME>Speed</SHORT-NAME><UNIT-REF DEST=\"UNIT\">/P/U</UNIT-REF></COMPU-METHOD>"
	    "<COMPU-METHOD><SHORT-NAME>Nowhere</SHORT-NAME><UNIT-REF>/P/Missing</UNIT-REF></COMPU-METHOD>"
	    "<UNIT><SHORT-NAME>U</SHORT-NAME><DISPLAY-NAME>km/h</DISPLAY-NAME></UNIT>"));
	EXPECT_EQ(log.Tagged("ARXML CompuMethod"),
	          (std::vector<Line>{{Level::Warning, "ARXML CompuMethod",
	                              "Failed to compile CM: Non-linear functions are not supported"}}));
	EXPECT_FALSE(At(document, {"P", "CM"}));
	auto speed = At<Runtime::CompuMethod>(document, {"P", "Speed"});
	ASSERT_TRUE(speed);
	ASSERT_TRUE(speed->GetUnit());
	EXPECT_EQ(speed->GetUnit()->DisplayName(), "km/h");
	auto nowhere = At<Runtime::CompuMethod>(document, {"P", "Nowhere"});
	ASSERT_TRUE(nowhere);
	EXPECT_FALSE(nowhere->GetUnit());
	EXPECT_EQ(nowhere->CopyConfiguration().unitobjectref().ref(), "Packages/P/Missing");
}

// Every number these kinds read replaced by hostile texts: Warnings or defaults, never a crash.
TEST_F(DataTypeFiles, HostileNumbers) {
	const std::string elements =
	    "<COMPU-METHOD><SHORT-NAME>CM</SHORT-NAME><COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>"
	    "<COMPU-SCALE><LOWER-LIMIT>#</LOWER-LIMIT><UPPER-LIMIT INTERVAL-TYPE=\"OPEN\">#</UPPER-LIMIT>"
	    "<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>#</V><V>#</V></COMPU-NUMERATOR>"
	    "<COMPU-DENOMINATOR><V>#</V></COMPU-DENOMINATOR></COMPU-RATIONAL-COEFFS></COMPU-SCALE>"
	    "<COMPU-SCALE><LOWER-LIMIT>0</LOWER-LIMIT><UPPER-LIMIT>#</UPPER-LIMIT><COMPU-CONST><V>#</V></COMPU-CONST>"
	    "</COMPU-SCALE></COMPU-SCALES></COMPU-INTERNAL-TO-PHYS></COMPU-METHOD>"
	    "<DATA-CONSTR><SHORT-NAME>DC</SHORT-NAME><DATA-CONSTR-RULES><DATA-CONSTR-RULE><INTERNAL-CONSTRS>"
	    "<LOWER-LIMIT>#</LOWER-LIMIT><UPPER-LIMIT>#</UPPER-LIMIT></INTERNAL-CONSTRS></DATA-CONSTR-RULE>"
	    "</DATA-CONSTR-RULES></DATA-CONSTR>"
	    "<APPLICATION-PRIMITIVE-DATA-TYPE><SHORT-NAME>Prim</SHORT-NAME><SW-DATA-DEF-PROPS><STEP-SIZE>#</STEP-SIZE>"
	    "<INVALID-VALUE><NUMERICAL-VALUE-SPECIFICATION><VALUE>#</VALUE></NUMERICAL-VALUE-SPECIFICATION>"
	    "</INVALID-VALUE></SW-DATA-DEF-PROPS></APPLICATION-PRIMITIVE-DATA-TYPE>"
	    "<APPLICATION-ARRAY-DATA-TYPE><SHORT-NAME>Arr</SHORT-NAME><ELEMENT><SHORT-NAME>E</SHORT-NAME>"
	    "<MAX-NUMBER-OF-ELEMENTS>#</MAX-NUMBER-OF-ELEMENTS></ELEMENT></APPLICATION-ARRAY-DATA-TYPE>"
	    "<STD-CPP-IMPLEMENTATION-DATA-TYPE><SHORT-NAME>S</SHORT-NAME><SUB-ELEMENTS>"
	    "<CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME>x</SHORT-NAME><IS-OPTIONAL>#</IS-OPTIONAL>"
	    "<TYPE-REFERENCE><INPLACE>#</INPLACE></TYPE-REFERENCE></CPP-IMPLEMENTATION-DATA-TYPE-ELEMENT>"
	    "</SUB-ELEMENTS><SW-DATA-DEF-PROPS><STEP-SIZE>#</STEP-SIZE></SW-DATA-DEF-PROPS>"
	    "</STD-CPP-IMPLEMENTATION-DATA-TYPE>"
	    "<SW-BASE-TYPE><SHORT-NAME>B</SHORT-NAME><BASE-TYPE-SIZE>#</BASE-TYPE-SIZE></SW-BASE-TYPE>";
	for (std::string bad : {"x", "-1", "1e999", "99999999999999999999", "", "-0x8000000000000001", "NaN"}) {
		std::string text = elements;
		for (std::size_t at; (at = text.find('#')) != std::string::npos;)
			text.replace(at, 1, bad);
		std::shared_ptr<AUTOSAR::Foundation::ARXML> document;
		ASSERT_NO_THROW(document = LoadText(InPackage(text))) << bad;
		for (const char* name : {"CM", "DC", "Prim", "Arr", "S", "x", "B"})
			EXPECT_TRUE(At(document, {"P", name})) << bad << " " << name;
	}
}

// The deepest implementation type the parser accepts is built, each element inside its parent.
TEST_F(DataTypeFiles, DeepestNesting) {
	auto nested = [](int depth) {
		std::string open, close;
		for (int i = 0; i < depth; ++i) {
			open += "<SUB-ELEMENTS><IMPLEMENTATION-DATA-TYPE-ELEMENT><SHORT-NAME>E" + std::to_string(i) + "</SHORT-NAME>";
			close = "</IMPLEMENTATION-DATA-TYPE-ELEMENT></SUB-ELEMENTS>" + close;
		}
		return InPackage("<IMPLEMENTATION-DATA-TYPE><SHORT-NAME>T</SHORT-NAME>" + open + close +
		                 "</IMPLEMENTATION-DATA-TYPE>");
	};
	// AUTOSAR, AR-PACKAGES, AR-PACKAGE, ELEMENTS and the type are 5 levels; each element adds 2
	// and its SHORT-NAME 1: 46 elements reach the parser's 98.
	EXPECT_NE(LoadError(nested(47)).find("too deep"), std::string::npos);
	auto document = LoadText(nested(46));
	auto outer = At<Runtime::ImplementationDataType>(document, {"P", "T"});
	ASSERT_TRUE(outer);
	std::shared_ptr<Runtime::ImplementableDataType> at = outer;
	for (int i = 0; i < 46; ++i) {
		auto elements = at->Elements();
		ASSERT_EQ(elements.size(), 1u) << i;
		EXPECT_EQ(elements[0]->ID(), "E" + std::to_string(i));
		at = elements[0];
	}
	EXPECT_TRUE(at->Elements().empty());
}

} // namespace
