#include "AUTOSAR/Classic/ServiceNames.h"

#include <gtest/gtest.h>

using namespace AUTOSAR::Classic;

TEST(ServiceNames, Lookups) {
	struct Case {
		uint16_t module;
		uint8_t service;
		std::string_view name;
	};
	const Case cases[] = {
	    {60, 73, "CanIf_TTCancelTimeMark or CanIf_Transmit"},
	    {60, 1, "CanIf_Init"},
	    {2, 0, "Rte_Call_p_o or Rte_Mode_p_o or Rte_Ports_i_R_P or Rte_Read_p_o or Rte_Receive_p_o or Rte_Send_p_o or "
	           "Rte_Switch_p_o or Rte_Switch_currentMode_currentMode or Rte_Write_p_o"},
	    {2, 254, "Rte_Rips_NotifyTxTOut"},
	    {2, 255, "UnknownService"},
	    {142, 1, "FrSm_Init"},
	    {15, 1, "Det_ReportError"},
	    {15, 6, "UnknownService"},
	    {20, 0, "NvM_Init or NvM_ReadRamBlockFromNvm or NvM_WriteRamBlockToNvm"},
	    {66, 0, "UnknownService"},
	    {84, 0, "UnknownService"},
	    {316, 1, "UnknownService"},
	    {0, 0, "UnknownService"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(std::to_string(c.module) + "/" + std::to_string(c.service));
		EXPECT_EQ(GetServiceName(c.module, c.service), c.name);
	}
	EXPECT_EQ(GetFrIfServiceName(2), "FrIf_Init");
	EXPECT_EQ(GetCanIfServiceName(73), "CanIf_TTCancelTimeMark or CanIf_Transmit");
}

TEST(ServiceNames, Modules) {
	EXPECT_EQ(GetModuleName(60), "CanIf");
	EXPECT_EQ(GetModuleName(142), "FrSM");
	EXPECT_EQ(GetModuleName(66), "TtcanIf");
	for (uint16_t id : {0, 1, 213, 255, 316, 65535})
		EXPECT_EQ(GetModuleName(id), "UnknownModule") << id;
}

TEST(ServiceNames, TableSizes) {
	auto counts = ServiceNames::GetCounts();
	EXPECT_EQ(counts.modules, 91u);
	EXPECT_EQ(counts.tables, 89u);
	EXPECT_EQ(counts.entries, 1663u);
	EXPECT_EQ(counts.joined, 34u);
}

TEST(ServiceNames, ModulesWithoutImplementation) {
	struct Case {
		uint16_t module;
		unsigned service;
		std::string_view name;
	};
	const Case cases[] = {
	    {123, 13, "UnknownService"},
	    {123, 20, "Adc_Main_PowerTransitionManager"},
	    {58, 72, "J1939Dcm_TpTxConfirmation"},
	    {58, 65, "UnknownService"},
	    {100, 0, "Gpt_GetVersionInfo"},
	    {100, 1, "Gpt_Init"},
	    {58, 0, "UnknownService"},
	    {184, 0, "UnknownService"},
	    {185, 0, "UnknownService"},
	    {185, 5, "UnknownService"},
	    {83, 14, "UnknownService"},
	    {83, 16, "Spi_MainFunction_Handling"},
	    {121, 3, "Pwm_SetPeriodAndDuty"},
	    {184, 3, "V2xFac_V2xM_PreparePseudonymChange"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(GetServiceName(c.module, c.service), c.name) << c.module << "/" << c.service;
	for (unsigned id : {256u, 257u, 300u, 65536u}) {
		EXPECT_EQ(GetGptServiceName(id), "UnknownService") << id;
		EXPECT_EQ(GetAdcServiceName(id), "UnknownService") << id;
		EXPECT_EQ(GetServiceName(100, id), "UnknownService") << id;
	}
	EXPECT_EQ(GetAdcServiceName(13).size(), 14u);
	EXPECT_EQ(GetV2xFacServiceName(3).size(), 34u);
}
