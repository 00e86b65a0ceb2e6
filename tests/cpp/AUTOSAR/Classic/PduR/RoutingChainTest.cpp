// The road from the CAN interface's side of the router to decoded signals: an ECU instance
// builds the real PDU router, I-PDU multiplexer and COM from one configuration.

#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "../EcucPdu.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/IpduMLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

using Bytes = std::vector<uint8_t>;

using TestSupport::Pdu;

// EcuC Pdu 0 (8 bytes) carries COM I-PDU 3 with the signals 5 (UINT16, little endian at 0) and 6
// (SINT16, big endian at 23, 12 bits); the router's source 9 on Pdu 0 routes to Pdu 0. Pdu 1 is
// a container (source 10) whose part with short header id 5 is Pdu 0.
pb::ECUConfiguration SmallestChain() {
	pb::ECUConfiguration message;
	auto* pdus = message.mutable_ecuc()->mutable_ecucconfigset()->mutable_ecucpducollection();
	pdus->add_pdu()->set_pdulength(8);
	pdus->add_pdu()->set_pdulength(64);

	auto* com = message.mutable_com()->mutable_comconfig();
	auto signal = [&](uint64_t handle, pb::ComSignalTypeEnumType type, bool bigEndian, uint64_t position) {
		auto* s = com->add_comsignal();
		s->set_comhandleid(handle);
		s->set_comsignaltype(type);
		s->set_comsignalendianness(bigEndian ? pb::ComSignalEndianness_BIG_ENDIAN : pb::ComSignalEndianness_LITTLE_ENDIAN);
		s->set_combitposition(position);
		s->set_combitsize(bigEndian ? 12 : 16);
	};
	signal(5, pb::ComSignalType_UINT16, false, 0);
	signal(6, pb::ComSignalType_SINT16, true, 23);
	auto* ipdu = com->add_comipdu();
	ipdu->set_comipduhandleid(3);
	ipdu->set_compduidref(Pdu(0));
	ipdu->set_comipdudirection(pb::ComIPduType::ComIPduDirection_RECEIVE);
	ipdu->set_comipdusignalprocessing(pb::ComIPduType::ComIPduSignalProcessing_IMMEDIATE);
	ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/0");
	ipdu->add_comipdusignalref("#/Com/ComConfig/ComSignal/1");

	auto* paths = message.mutable_pdur()->mutable_pdurroutingpaths();
	for (int n = 0; n < 2; ++n) {
		auto* src = paths->add_pdursrcpdu();
		src->set_pdursourcepduhandleid(9 + n);
		src->set_pdursrcpduref(Pdu(n));
		paths->add_pdurdestpdu()->set_pdurdestpduref(Pdu(n));
		auto* path = paths->add_pdurroutingpath();
		path->set_pdursrcpdurref("#/PduR/PduRRoutingPaths/PduRSrcPdu/" + std::to_string(n));
		path->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/" + std::to_string(n));
	}

	auto* ipduM = message.mutable_ipdum()->mutable_ipdumconfig();
	auto* container = ipduM->add_ipdumcontainerrxpdu();
	container->set_ipdumcontainerrxhandleid(1);
	container->set_ipdumcontainerrxpduref(Pdu(1));
	container->set_ipdumcontainerheadersize(pb::IPDUM_HEADERTYPE_SHORT);
	container->set_ipdumcontainerrxacceptcontainedpdu(pb::IPDUM_ACCEPT_CONFIGURED);
	auto* contained = ipduM->add_ipdumcontainedrxpdu();
	contained->set_ipdumcontainedrxincontainerpduref("#/IpduM/IpduMConfig/IpduMContainerRxPdu/0");
	contained->set_ipdumcontainedrxpduref(Pdu(0));
	contained->set_hasipdumcontainedrxpdushortheaderid(true);
	contained->set_ipdumcontainedrxpdushortheaderid(5);
	return message;
}

struct Signal {
	uint16_t id;
	Bytes value;
	bool operator==(const Signal&) const = default;
};

class RoutingChain : public ::testing::Test {
protected:
	void SetUp() override {
		ecu = ECUInstance::New(config, scope);
		ecu->Build();
		LinkScope::Guard guard(*scope);
		com = &scope->Ensure<ComLinkScope>();
		pdur = &scope->Ensure<PduRLinkScope>();
		handle = com->SignalReceived.Add([this](uint16_t id, const void* data, uint16_t size, bool, uint16_t,
		                                       PduInfoType*) {
			std::lock_guard lock(mutex);
			auto* bytes = static_cast<const uint8_t*>(data);
			received.push_back({id, Bytes(bytes, bytes + size)});
		});
	}

	void Receive(uint16_t source, Bytes bytes) {
		PduInfoType info;
		info.SduDataPtr = bytes.data();
		info.SduLength = static_cast<uint16_t>(bytes.size());
		LinkScope::Guard guard(*scope);
		pdur->CanIfRxIndication(source, &info);
	}

	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config = ECUConfiguration::New(SmallestChain());
	std::shared_ptr<ECUInstance> ecu;
	ComLinkScope* com = nullptr;
	PduRLinkScope* pdur = nullptr;
	std::mutex mutex;
	std::vector<Signal> received;
	Core::CallbackHandle handle;
};

TEST_F(RoutingChain, FromTheRouterToDecodedSignals) {
	const Bytes frame = {0x34, 0x12, 0x8A, 0xBC, 0, 0, 0, 0};
	{
		LinkScope::Guard guard(*scope);
		com->Init(nullptr);
	}
	Receive(9, frame);
	EXPECT_TRUE(received.empty()); // the router is not initialised
	{
		LinkScope::Guard guard(*scope);
		pdur->Init(nullptr);
		scope->Ensure<IpduMLinkScope>().Init(nullptr);
	}
	Receive(9, frame);
	const std::vector<Signal> expected = {{5, {0x34, 0x12}}, {6, {0xAB, 0xF8}}};
	EXPECT_EQ(received, expected);
	uint16_t s0 = 0;
	int16_t s1 = 0;
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(com->ReceiveSignal(5, &s0), E_OK);
	EXPECT_EQ(com->ReceiveSignal(6, &s1), E_OK);
	EXPECT_EQ(s0, 4660);
	EXPECT_EQ(s1, -1877);

	// Through the multiplexer: the container's part is routed back through the router to COM.
	received.clear();
	Bytes container = {0, 0, 7, 1, 0xEE, 0, 0, 5, 8};
	container.insert(container.end(), frame.begin(), frame.end());
	Receive(10, container);
	EXPECT_EQ(received, expected);
}

// Rebuilds with a changing configuration on one thread, receptions on four others: every
// reception is decoded whole, nothing deadlocks.
TEST_F(RoutingChain, RebuildsWhileReceiving) {
	ecu->UnsuppressConfigurationUpdates(); // build and initialise
	std::atomic<bool> done{false};
	std::atomic<int> receptions{0};
	std::vector<std::thread> receivers;
	for (int t = 0; t < 4; ++t)
		receivers.emplace_back([&] {
			while (!done) {
				Receive(9, {0x34, 0x12, 0x8A, 0xBC, 0, 0, 0, 0});
				++receptions;
			}
		});
	// At least 50 rebuilds, and on until the receivers have had their share of the time.
	int round = 0;
	for (; round < 50 || receptions < 400; ++round) {
		{
			auto lock = config->LockConfigurationWrite();
			auto* paths = config->MutableConfiguration().mutable_pdur()->mutable_pdurroutingpaths();
			paths->set_pdurconfigurationid(round);
			// The path moves between two equal destinations.
			paths->mutable_pdurdestpdu(round % 2)->set_pdurdestpduref(Pdu(0));
			paths->mutable_pdurroutingpath(0)->set_pdurdestpdurref("#/PduR/PduRRoutingPaths/PduRDestPdu/" +
			                                                      std::to_string(round % 2));
		}
		ecu->UnsuppressConfigurationUpdates();
	}
	done = true;
	for (auto& t : receivers)
		t.join();
	std::lock_guard lock(mutex);
	ASSERT_FALSE(received.empty());
	for (const auto& s : received)
		EXPECT_EQ(s.value, s.id == 5 ? Bytes({0x34, 0x12}) : Bytes({0xAB, 0xF8}));
	LinkScope::Guard guard(*scope);
	EXPECT_EQ(pdur->GetConfigurationId(), round - 1);
}

} // namespace
