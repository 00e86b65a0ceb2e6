#include "AUTOSAR/Classic/Det.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include "Core/ObjectModelSupport.h"

#include <gtest/gtest.h>

using namespace AUTOSAR::Classic;
using Level = Core::Logger::Level;

using TestSupport::Thrown;

namespace {

class DetFixture : public ::testing::Test {
protected:
	void Link(const ECUConfiguration::Message& message = {}) {
		config = ECUConfiguration::New(message);
		det = Det::New(config);
		det->Link(scope);
	}
	DetLinkScope& Table() { return scope->Ensure<DetLinkScope>(); }

	testsupport::LogCapture log;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<Det> det;
};


} // namespace

TEST_F(DetFixture, ReportsThroughItsSlots) {
	Link();
	auto& table = Table();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { table.ReportError(60, 0, 1, 10); }),
	          "Det_ReportError was called before Det_Init");
	EXPECT_EQ(table.ReportRuntimeError(15, 2, 200, 255), 1);
	EXPECT_TRUE(log.Tagged("AUTOSAR Det").empty());

	table.Init(nullptr);
	const std::string development =
	    "Development error with ID 10 (0x0A) reported in module CanIf, service CanIf_Init (instance ID: 0).";
	EXPECT_EQ(Thrown<std::logic_error>([&] { table.ReportError(60, 0, 1, 10); }), development);
	EXPECT_EQ(table.ReportRuntimeError(15, 2, 200, 255), 0);
	EXPECT_EQ(table.ReportTransientFault(999, 0, 0, 0), 0);
	const std::vector<testsupport::LogCapture::Line> expected = {
	    {Level::Error, "AUTOSAR Det", development},
	    {Level::Error, "AUTOSAR Det",
	     "Runtime error with ID 255 (0xFF) reported in module Det, service UnknownService (instance ID: 2)."},
	    {Level::Error, "AUTOSAR Det",
	     "Transient fault with ID 0 (0x00) reported in module UnknownModule, service UnknownService (instance ID: 0)."},
	};
	EXPECT_EQ(log.Tagged("AUTOSAR Det"), expected);
}

TEST_F(DetFixture, HooksRunInConfiguredOrder) {
	ECUConfiguration::Message message;
	auto* notification = message.mutable_det()->mutable_detnotification();
	notification->add_deterrorhook("zeta");
	notification->add_deterrorhook("alpha");
	std::vector<std::string> calls;
	*Table().DetErrorHooks["zeta"] = [&](uint16_t, uint8_t, uint8_t, uint8_t) -> uint8_t {
		calls.push_back("zeta");
		return 0;
	};
	*Table().DetErrorHooks["alpha"] = [&](uint16_t, uint8_t, uint8_t, uint8_t) -> uint8_t {
		calls.push_back("alpha");
		return 0;
	};
	*Table().DetReportRuntimeErrorCallouts["unlisted"] = [](uint16_t, uint8_t, uint8_t, uint8_t) -> uint8_t { return 0; };
	Link(message);
	EXPECT_EQ(log.Tagged("AUTOSAR Det"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Level::Warning, "AUTOSAR Det",
	               "LinkScope's DetReportRuntimeErrorCallouts contains a function named unlisted which has no "
	               "corresponding entry in the DetReportRuntimeErrorCallout configuration parameter."}}));
	Table().Init(nullptr);
	EXPECT_THROW(Table().ReportError(1, 0, 0, 0), std::logic_error);
	EXPECT_EQ(calls, (std::vector<std::string>{"zeta", "alpha"}));
}

TEST_F(DetFixture, MissingHookFailsLink) {
	ECUConfiguration::Message message;
	message.mutable_det()->mutable_detnotification()->add_deterrorhook("errorhook");
	*Table().DetErrorHooks["ErrorHook"] = [](uint16_t, uint8_t, uint8_t, uint8_t) -> uint8_t { return 0; };
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Link(message); }),
	          "Det has an entry in its DetErrorHook configuration parameter named errorhook which has no corresponding "
	          "function in LinkScope's DetErrorHooks Lookup.");
}

TEST_F(DetFixture, VersionInfo) {
	Link();
	Std_VersionInfoType info;
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().GetVersionInfo(&info); }),
	          "Det_GetVersionInfo() was called but DetVersionInfoApi is false.");
	ECUConfiguration::Message message;
	message.mutable_det()->mutable_detgeneral()->set_detversioninfoapi(true);
	Link(message);
	Table().Init(nullptr);
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().GetVersionInfo(nullptr); }),
	          "Development error with ID 1 (0x01) reported in module Det, service Det_GetVersionInfo (instance ID: 0).");
	Table().GetVersionInfo(&info);
	EXPECT_EQ(info.moduleID, 15);
	EXPECT_EQ(info.sw_major_version, 1);
	EXPECT_EQ(info.vendorID, 0);
}

TEST_F(DetFixture, SlotsFailOnceTheTracerIsGone) {
	Link();
	det.reset();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { Table().ReportRuntimeError(1, 0, 0, 0); }), "Det is gone");
}

TEST_F(DetFixture, NamesServicesOfModulesTheProgramLacks) {
	Link();
	Table().Init(nullptr);
	EXPECT_EQ(Thrown<std::logic_error>([&] { Table().ReportError(121, 0, 3, 1); }),
	          "Development error with ID 1 (0x01) reported in module Pwm, service Pwm_SetPeriodAndDuty (instance ID: 0).");
}
