#include "ARXMLTestSupport.h"

#include "AUTOSAR/Foundation/ARXMLImpl.h"
#include "Runtime/BaseType.h"
#include "Runtime/Unit.h"

#include <tinyxml2.h>

namespace {

using namespace ARXMLTest;
using Level = Core::Logger::Level;
using Line = testsupport::LogCapture::Line;

std::string Unit(const std::string& name, const std::string& attributes = "") {
	return "<UNIT" + attributes + "><SHORT-NAME>" + name + "</SHORT-NAME></UNIT>";
}

std::string Package(const std::string& name, const std::string& body, const std::string& attributes = "") {
	return "<AR-PACKAGE" + attributes + ">" + (name.empty() ? "" : "<SHORT-NAME>" + name + "</SHORT-NAME>") + body +
	       "</AR-PACKAGE>";
}

std::string File(const std::string& packages) {
	return "<AUTOSAR><AR-PACKAGES>" + packages + "</AR-PACKAGES></AUTOSAR>";
}

class Walk : public Fixture {};

TEST_F(Walk, NestedPackagesReportSubPackagesFirst) {
	RecordingTask task;
	auto document = LoadText(
	    File(Package("Outer", "<AR-PACKAGES>" + Package("A", "") + Package("B", "") + "</AR-PACKAGES>")), "n.arxml",
	    &task);
	std::vector<std::string> walked(task.statuses.begin() + 4, task.statuses.end());
	EXPECT_EQ(walked, (std::vector<std::string>{"Processing package Outer", "Processing package A",
	                                            "Processing package B"}));
	EXPECT_EQ(task.progress, (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));
	EXPECT_EQ(MemberIDs(At(document, {"Outer"})), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Walk, AnUnnamedPackageIsSkippedWithItsSubPackages) {
	RecordingTask task;
	auto document = LoadText(File(Package("", "<ELEMENTS>" + Unit("u") + "</ELEMENTS><AR-PACKAGES>" +
	                                              Package("Sub", "") + "</AR-PACKAGES>") +
	                              Package("Named", "")),
	                         "s.arxml", &task);
	EXPECT_EQ(MemberIDs(document->Packages()), (std::vector<std::string>{"Named"}));
	EXPECT_EQ(task.progress, (std::vector<float>{0.0f, 1.0f / 3.0f}));
	EXPECT_TRUE(log.Tagged("ARXML").empty());
}

TEST_F(Walk, PackageElementsComeBeforeSubPackagesWhateverTheOrder) {
	// The first unit built keeps the UUID; the other gets a random one and a Warning naming it.
	const std::string uuid = " UUID=\"11111111-2222-3333-4444-555555555555\"";
	auto document = LoadText(File(Package(
	    "P", "<AR-PACKAGES>" + Package("Sub", "<ELEMENTS>" + Unit("inner", uuid) + "</ELEMENTS>") +
	             "</AR-PACKAGES><ELEMENTS>" + Unit("outer", uuid) + "</ELEMENTS>")));
	EXPECT_EQ(At(document, {"P", "outer"})->UUID().ToString(), "11111111-2222-3333-4444-555555555555");
	auto lines = log.Tagged("ARXML");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].message.rfind("Could not initialize inner with UUID=11111111-2222-3333-4444-555555555555. "
	                                 "Another object outer has the same UUID.A random UUID will be used: ",
	                                 0),
	          0u);
}

TEST_F(Walk, PackageUUIDsInEveryForm) {
	auto document = LoadText(File(Package("Dashed", "", " UUID=\"b6ca6b69-5424-4c4d-aac0-8a71f13b290f\"") +
	                              Package("Hex", "", " UUID=\"9a95054947d84c81b38a57300fd97b02\"") +
	                              Package("Name", "", " UUID=\"O9cc1950\"") +
	                              Package("Twice", "", " UUID=\"9a95054947d84c81b38a57300fd97b02\"")));
	EXPECT_EQ(At(document, {"Dashed"})->UUID().ToString(), "b6ca6b69-5424-4c4d-aac0-8a71f13b290f");
	EXPECT_EQ(At(document, {"Hex"})->UUID().ToString(), "9a950549-47d8-4c81-b38a-57300fd97b02");
	EXPECT_EQ(At(document, {"Name"})->UUID(), Core::UUID::FromString("O9cc1950"));
	EXPECT_NE(At(document, {"Twice"})->UUID(), At(document, {"Hex"})->UUID());
	auto lines = log.Tagged("ARXML");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].message.rfind("Could not initialize Twice with UUID=9a950549-47d8-4c81-b38a-57300fd97b02. "
	                                 "Another object Hex has the same UUID.",
	                                 0),
	          0u);
}

TEST_F(Walk, SiblingsWithOneNameStayApartAndTheLastShortNameWins) {
	auto document = LoadText(File(Package("Same", "") + Package("Same", "") +
	                              "<AR-PACKAGE><SHORT-NAME>First</SHORT-NAME><SHORT-NAME>Second</SHORT-NAME>"
	                              "<ELEMENTS>" +
	                              Unit("u") + "</ELEMENTS></AR-PACKAGE>"));
	EXPECT_EQ(MemberIDs(document->Packages()), (std::vector<std::string>{"Same", "Same", "Second"}));
	EXPECT_TRUE(At(document, {"Second", "u"}));
}

// What ELEMENTS dispatches: listed tags only, direct children only, in document order.
TEST_F(Walk, OnlyListedDirectChildrenAreBuilt) {
	struct Case {
		const char* name;
		std::string elements;
		std::vector<std::string> built;
	};
	for (const auto& [name, elements, built] : std::vector<Case>{
	         {"lower case", "<unit><SHORT-NAME>a</SHORT-NAME></unit>", {}},
	         {"frame port", "<FRAME-PORT><SHORT-NAME>a</SHORT-NAME></FRAME-PORT>", {}},
	         {"nested", "<OTHER>" + Unit("a") + "</OTHER>", {}},
	         {"unlisted between", Unit("a") + "<NOT-LISTED><SHORT-NAME>x</SHORT-NAME></NOT-LISTED>" + Unit("b"),
	          {"a", "b"}},
	         {"not built yet", "<SYSTEM><SHORT-NAME>c</SHORT-NAME></SYSTEM>" + Unit("a"), {"a"}},
	         {"no first letter", "<_X/><x/>" + Unit("a"), {"a"}},
	         {"empty", "", {}},
	         {"unnamed", "<UNIT><DISPLAY-NAME>x</DISPLAY-NAME></UNIT><SW-BASE-TYPE/>", {}},
	     }) {
		auto document = LoadText(InPackage(elements));
		EXPECT_EQ(MemberIDs(At(document, {"P"})), built) << name;
	}
	for (const auto& line : log.Lines())
		EXPECT_NE(line.tag.rfind("ARXML", 0), 0u) << line.message;
}

TEST_F(Walk, AFailingElementEndsTheImportKeepingWhatWasBuilt) {
	auto document = std::make_shared<AUTOSAR::Foundation::ARXMLImpl>();
	document->Initialize(app.get(), "f.arxml");
	auto xml = std::make_shared<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
	xml->Parse(InPackage(Unit("first") + "<SW-BASE-TYPE><SHORT-NAME> X</SHORT-NAME></SW-BASE-TYPE>" + Unit("second"))
	               .c_str());
	try {
		document->Load(xml, "f.arxml", app.get(), nullptr, false);
		ADD_FAILURE() << "no error";
	} catch (const std::exception& e) {
		EXPECT_STREQ(e.what(), "Object ID must not begin with whitespace:  X");
	}
	EXPECT_EQ(MemberIDs(At(document, {"P"})), (std::vector<std::string>{"first"}));
	EXPECT_EQ(document->State(), nullptr);
}

TEST_F(Walk, AUnitThatCannotBeMadeIsLoggedAndSkipped) {
	auto document = LoadText(InPackage(Unit(" X") + Unit("after")));
	EXPECT_EQ(MemberIDs(At(document, {"P"})), (std::vector<std::string>{"after"}));
	auto lines = log.Tagged("ARXML Unit");
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].level, Level::Warning);
	EXPECT_EQ(lines[0].message, "Failed to compile  X: Object ID must not begin with whitespace:  X");
}

} // namespace
