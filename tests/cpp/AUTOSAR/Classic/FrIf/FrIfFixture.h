#pragma once
// The FlexRay interface under test: its configuration built with FrConfig, a recording fake of
// Fr driver instance 0 (or the real driver), a PduR fake that registers its ids and records what
// it is given, and a recording Det.

#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/Fr/Fr.h"
#include "AUTOSAR/Classic/FrConfig.h"
#include "AUTOSAR/Classic/FrIf/FrIfImpl.h"
#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/FrLinkScope.h"
#include "AUTOSAR/Classic/FrTrcvLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace frtest {

using namespace AUTOSAR::Classic;

class FrIfFixture : public ::testing::Test {
protected:
	using TxUL = pb::FrIfTxPduType::FrIfUserTxULEnumType;
	using RxUL = pb::FrIfRxPduType::FrIfUserRxIndicationULEnumType;

	FrIfFixture() {
		cfg.Driver();
		cfg.Controller().set_friffrctrlref("#/Fr/0/FrMultipleConfiguration/FrController/0");
		cfg.Cluster().mutable_frifjoblist()->set_frifabstimerref(
		    "#/Fr/0/FrMultipleConfiguration/FrController/0/FrAbsoluteTimer/0");
	}

	pb::FrIfType& FrIfMessage() { return *cfg.message.mutable_frif(); }
	static std::string EcucRef(int i) { return "#/EcuC/EcucConfigSet/EcucPduCollection/Pdu/" + std::to_string(i); }
	int EcucPdu(uint64_t length) {
		auto* pdus = cfg.message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
		pdus->add_pdu()->set_pdulength(length);
		return pdus->pdu_size() - 1;
	}
	// A Tx PDU of the length for PduR (whose fake knows it under `id` too); its FrIfPdu position.
	int TxPdu(uint64_t id, uint64_t length, bool immediate = false, TxUL ul = pb::FrIfTxPduType::FrIfUserTxUL_PDUR) {
		const int global = EcucPdu(length);
		auto* tx = cfg.FrIf().add_frifpdu()->mutable_frifpdudirection()->mutable_friftxpdu();
		tx->set_friftxpduid(id);
		tx->set_friftxpduref(EcucRef(global));
		tx->set_frifusertxul(ul);
		tx->set_frifimmediate(immediate);
		tx->set_frifconfirm(true);
		upperIds.emplace_back(EcucRef(global), static_cast<uint16_t>(id + 100));
		return cfg.FrIf().frifpdu_size() - 1;
	}
	pb::FrIfTxPduType& Tx(int pdu) { return *cfg.FrIf().mutable_frifpdu(pdu)->mutable_frifpdudirection()->mutable_friftxpdu(); }
	// An Rx PDU of the length for PduR, which knows it under `upperId`.
	int RxPdu(uint64_t length, uint16_t upperId, RxUL ul = pb::FrIfRxPduType::FrIfUserRxIndicationUL_PDUR) {
		const int global = EcucPdu(length);
		auto* rx = cfg.FrIf().add_frifpdu()->mutable_frifpdudirection()->mutable_frifrxpdu();
		rx->set_frifrxpduref(EcucRef(global));
		rx->set_frifuserrxindicationul(ul);
		upperIds.emplace_back(EcucRef(global), upperId);
		return cfg.FrIf().frifpdu_size() - 1;
	}
	// An L-PDU (position `lpdu` under controller 0 of the cluster) of a frame structure.
	int LPdu(uint64_t index, const FrConfig::Slot& slot, const std::vector<FrConfig::InFrame>& pdus, int cluster = 0) {
		cfg.AddLPdu(index, slot, cfg.AddStructure(pdus), cluster);
		return cfg.Controller(cluster).friflpdu_size() - 1;
	}
	pb::FrIfFrameTriggeringType& Triggering(int lpdu, int cluster = 0) {
		return *cfg.Controller(cluster).mutable_frifframetriggering(lpdu);
	}
	pb::FrIfJobType& Job(uint64_t cycle, uint64_t macrotick = 0, int cluster = 0) {
		auto* job = cfg.Cluster(cluster).mutable_frifjoblist()->add_frifjob();
		job->set_frifcycle(cycle);
		job->set_frifmacrotick(macrotick);
		return *job;
	}
	static void Op(pb::FrIfJobType& job, pb::FrIfCommunicationOperationType::FrIfCommunicationActionEnumType action,
	               int lpdu, uint64_t maxLoop = 1, int cluster = 0) {
		auto* op = job.add_frifcommunicationoperation();
		op->set_frifcommunicationaction(action);
		op->set_friflpduidxref("#/FrIf/FrIfConfig/FrIfCluster/" + std::to_string(cluster) +
		                       "/FrIfController/0/FrIfLPdu/" + std::to_string(lpdu));
		op->set_frifrxcomopmaxloop(maxLoop);
	}

	// Builds the module; returns the failure text of its PreCompile.
	std::string Build() {
		if (!config)
			config = ECUConfiguration::New(cfg.message);
		else {
			auto lock = config->LockConfigurationWrite();
			static_cast<ECUConfigurationImpl&>(*config).MutableConfiguration() = cfg.message;
		}
		LinkScope::Guard guard(*scope);
		for (const auto& [ref, id] : upperIds)
			if (!scope->LocalPduIds(ref).count("PduR"))
				scope->RegisterPduId("PduR", ref, id);
		if (!frIf)
			frIf = BSWFactories::FrIf().create(config, 0);
		try {
			frIf->PreCompile(scope);
			frIf->Link(scope);
			frIf->PostBuild();
		} catch (const std::exception& e) {
			return e.what();
		}
		return {};
	}
	FrIfLinkScope& Table() { return scope->Ensure<FrIfLinkScope>(); }
	void Online(uint8_t cluster = 0) {
		Table().Init(nullptr);
		ASSERT_EQ(Table().SetState(cluster, FRIF_GOTO_ONLINE), E_OK);
	}
	void Main(int times = 1, uint8_t cluster = 0) {
		for (int i = 0; i < times; ++i)
			Table().MainFunction("#/FrIf/FrIfConfig/FrIfCluster/" + std::to_string(cluster));
	}

	// A fake of driver instance 0: records its calls and answers receptions from `frames`.
	struct Received {
		Fr_RxLPduStatusType status;
		std::vector<uint8_t> bytes;
	};
	void FakeDriver() {
		auto& fr = scope->FrInstance(0);
		fr.GetGlobalTime = [this](uint8_t, uint8_t* cycle, uint16_t* macrotick) {
			*cycle = 0;
			*macrotick = 0;
			return globalTimeResult;
		};
		fr.SetAbsoluteTimer = [this](uint8_t c, uint8_t timer, uint8_t cycle, uint16_t offset) -> uint8_t {
			calls.push_back("SetAbsoluteTimer " + std::to_string(c) + " " + std::to_string(timer) + " " +
			                std::to_string(cycle) + " " + std::to_string(offset));
			return E_OK;
		};
		fr.TransmitTxLPdu = [this](uint8_t c, uint16_t lpdu, const uint8_t* data, uint8_t length,
		                           Fr_SlotAssignmentType*) {
			sent.emplace_back(lpdu, std::vector<uint8_t>(data, data + length));
			calls.push_back("TransmitTxLPdu " + std::to_string(c) + " " + std::to_string(lpdu));
			return transmitResult;
		};
		fr.CheckTxLPduStatus = [this](uint8_t, uint16_t, Fr_TxLPduStatusType* status, Fr_SlotAssignmentType*) {
			*status = txStatus;
			return E_OK;
		};
		fr.ReceiveRxLPdu = [this](uint8_t, uint16_t lpdu, uint8_t* buffer, Fr_RxLPduStatusType* status,
		                          uint8_t* length, Fr_SlotAssignmentType*) -> uint8_t {
			calls.push_back("ReceiveRxLPdu " + std::to_string(lpdu));
			if (frames.empty()) {
				*status = FR_NOT_RECEIVED;
				*length = 0;
				return E_OK;
			}
			const auto& frame = frames.front();
			const auto n = std::min<std::size_t>(*length, frame.bytes.size());
			std::copy(frame.bytes.begin(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(n), buffer);
			*length = static_cast<uint8_t>(n);
			*status = frame.status;
			if (!keepFrames)
				frames.pop_front();
			return E_OK;
		};
		fr.PrepareLPdu = [this](uint8_t, uint16_t lpdu) -> uint8_t {
			calls.push_back("PrepareLPdu " + std::to_string(lpdu));
			return E_OK;
		};
	}
	// PduR: trigger-transmits write `triggerBytes` (E_OK) unless `triggerResult` says otherwise.
	void FakePduR() {
		auto& pduR = scope->Ensure<PduRLinkScope>();
		pduR.FrIfTriggerTransmit = [this](uint16_t id, PduInfoType* info) -> uint8_t {
			calls.push_back("TriggerTransmit " + std::to_string(id));
			if (triggerResult == E_OK)
				std::copy_n(triggerBytes.begin(), std::min<std::size_t>(info->SduLength, triggerBytes.size()),
				            info->SduDataPtr);
			return triggerResult;
		};
		pduR.FrIfTxConfirmation = [this](uint16_t id, uint8_t result) {
			calls.push_back("TxConfirmation " + std::to_string(id) + " " + std::to_string(result));
		};
		pduR.FrIfRxIndication = [this](uint16_t id, const PduInfoType* info) {
			indications.emplace_back(id, std::vector<uint8_t>(info->SduDataPtr, info->SduDataPtr + info->SduLength));
		};
	}
	void RecordDet() {
		scope->Ensure<DetLinkScope>().ReportError = [this](uint16_t m, uint8_t i, uint8_t s, uint8_t e) -> uint8_t {
			det.emplace_back(m, i, s, e);
			return 0;
		};
	}
	int Count(const std::string& prefix) const {
		return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.rfind(prefix, 0) == 0; }));
	}

	testsupport::LogCapture log;
	FrConfig cfg;
	std::vector<std::pair<std::string, uint16_t>> upperIds;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<BSW> frIf;

	uint8_t globalTimeResult = E_OK;
	uint8_t transmitResult = E_OK;
	Fr_TxLPduStatusType txStatus = FR_TRANSMITTED;
	std::deque<Received> frames;
	bool keepFrames = false;
	uint8_t triggerResult = E_OK;
	std::vector<uint8_t> triggerBytes = {0xAA, 0xBB, 0xCC, 0xDD};
	std::vector<std::string> calls;
	std::vector<std::pair<uint16_t, std::vector<uint8_t>>> sent;
	std::vector<std::pair<uint16_t, std::vector<uint8_t>>> indications;
	std::vector<std::tuple<uint16_t, uint8_t, uint8_t, uint8_t>> det;
};

} // namespace frtest
