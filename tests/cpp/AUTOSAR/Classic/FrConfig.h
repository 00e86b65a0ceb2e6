#pragma once
// Builds the EcuC messages of FlexRay tests: Fr drivers and the FlexRay interface's clusters,
// controllers, frame triggerings, L-PDUs, frame structures and PDUs, with the references between
// them written as list positions.

#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace frtest {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

struct FrConfig {
	pb::ECUConfiguration message;

	pb::FrIfConfigType& FrIf() { return *message.mutable_frif()->mutable_frifconfig(); }

	// The driver at `index` (made with the given number of controllers when missing).
	pb::FrType& Driver(int index = 0, int controllers = 1) {
		while (message.fr_size() <= index) {
			auto* driver = message.add_fr();
			for (int c = 0; c < controllers; ++c)
				driver->mutable_frmultipleconfiguration()->add_frcontroller()->set_frctrlidx(c);
		}
		return *message.mutable_fr(index);
	}
	pb::FrIfClusterType& Cluster(int index = 0) {
		while (FrIf().frifcluster_size() <= index) {
			auto* cluster = FrIf().add_frifcluster();
			cluster->set_frifclstidx(FrIf().frifcluster_size() - 1);
			cluster->set_frifgcyclecountmax(63);
		}
		return *FrIf().mutable_frifcluster(index);
	}
	pb::FrIfControllerType& Controller(int cluster = 0, int index = 0) {
		auto& c = Cluster(cluster);
		while (c.frifcontroller_size() <= index) {
			auto* controller = c.add_frifcontroller();
			controller->set_frifctrlidx(c.frifcontroller_size() - 1);
		}
		return *c.mutable_frifcontroller(index);
	}
	// A PDU of the given direction; its position in the PDU list.
	int AddPdu(bool transmit) {
		auto* pdu = FrIf().add_frifpdu();
		if (transmit)
			pdu->mutable_frifpdudirection()->mutable_friftxpdu();
		else
			pdu->mutable_frifpdudirection()->mutable_frifrxpdu();
		return FrIf().frifpdu_size() - 1;
	}
	struct InFrame {
		int pdu;
		uint64_t offset = 0;
		uint64_t updateBit = 0;
	};
	// A frame structure of the PDUs; its position.
	int AddStructure(const std::vector<InFrame>& pdus) {
		auto* structure = FrIf().add_frifframestructure();
		for (const auto& p : pdus) {
			auto* in = structure->add_frifpdusinframe();
			in->set_frifpduref("#/FrIf/FrIfConfig/FrIfPdu/" + std::to_string(p.pdu));
			in->set_frifpduoffset(p.offset);
			in->set_frifpduupdatebitoffset(p.updateBit);
		}
		return FrIf().frifframestructure_size() - 1;
	}
	struct Slot {
		uint64_t slot = 1;
		uint64_t base = 0;
		uint64_t repetition = 1;
		uint64_t length = 8;
	};
	// A frame triggering and its L-PDU under the cluster's controller.
	pb::FrIfLPduType& AddLPdu(uint64_t lpduIndex, const Slot& slot, int structure, int cluster = 0, int controller = 0) {
		auto& c = Controller(cluster, controller);
		auto* triggering = c.add_frifframetriggering();
		triggering->set_frifslotid(slot.slot);
		triggering->set_frifbasecycle(slot.base);
		triggering->set_frifcyclerepetition(slot.repetition);
		triggering->set_friflsdulength(slot.length);
		triggering->set_frifframestructureref("#/FrIf/FrIfConfig/FrIfFrameStructure/" + std::to_string(structure));
		auto* lpdu = c.add_friflpdu();
		lpdu->set_friflpduidx(lpduIndex);
		lpdu->set_frifvbtriggeringref("#/FrIf/FrIfConfig/FrIfCluster/" + std::to_string(cluster) + "/FrIfController/" +
		                              std::to_string(controller) + "/FrIfFrameTriggering/" +
		                              std::to_string(c.frifframetriggering_size() - 1));
		return *lpdu;
	}
	// An L-PDU whose frame carries one PDU of the direction at offset 0.
	pb::FrIfLPduType& AddSimpleLPdu(uint64_t lpduIndex, const Slot& slot, bool transmit, int cluster = 0) {
		return AddLPdu(lpduIndex, slot, AddStructure({{AddPdu(transmit)}}), cluster);
	}
};

} // namespace frtest
