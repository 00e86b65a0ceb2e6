// The I-PDU multiplexer through a hand-filled link scope: the PDU router's IpduMRxIndication and
// COM's RxIndication are recorders, their ids registered by hand.

#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "../EcucPdu.h"
#include "AUTOSAR/Classic/IpduM/IpduM.h"
#include "AUTOSAR/Classic/IpduMLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace AUTOSAR::Classic;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

using Bytes = std::vector<uint8_t>;

using TestSupport::Pdu;

struct Delivered {
	std::string to;
	uint16_t id;
	Bytes bytes;
	bool operator==(const Delivered&) const = default;
	friend void PrintTo(const Delivered& d, std::ostream* os) {
		*os << d.to << " " << d.id << " (" << d.bytes.size() << " bytes)";
	}
};

class IpduMFixture : public ::testing::Test {
public:
	void SetUp() override {
		scope->Ensure<PduRLinkScope>().IpduMRxIndication = [this](uint16_t id, const PduInfoType* info) {
			Keep("PduR", id, info);
		};
		scope->Ensure<ComLinkScope>().RxIndication = [this](uint16_t id, const PduInfoType* info) {
			Keep("Com", id, info);
		};
		hookHandle = scope->GetPduHook("IpduM")->Add([this](uint16_t id, PduInfoType* info) {
			hooked.push_back({id, info->SduLength});
			return false; // ignored: decoding goes on
		});
	}

	void Keep(const char* to, uint16_t id, const PduInfoType* info) {
		delivered.push_back({to, id, Bytes(info->SduDataPtr, info->SduDataPtr + info->SduLength)});
	}

	pb::IpduMConfigType& Config() { return *message.mutable_ipdum()->mutable_ipdumconfig(); }

	pb::IpduMContainerRxPduType& AddContainer(uint64_t handle, int pdu, int headerSize) {
		auto* c = Config().add_ipdumcontainerrxpdu();
		c->set_ipdumcontainerrxhandleid(handle);
		c->set_ipdumcontainerrxpduref(Pdu(pdu));
		c->set_ipdumcontainerheadersize(static_cast<pb::IpduMContainerHeaderSizeEnumType>(headerSize));
		c->set_ipdumcontainerrxacceptcontainedpdu(pb::IPDUM_ACCEPT_CONFIGURED);
		return *c;
	}
	// A contained PDU of the container at the position (-1: none), registered with the router.
	pb::IpduMContainedRxPduType& AddContained(int container, int pdu, uint16_t upperId) {
		auto* c = Config().add_ipdumcontainedrxpdu();
		if (container >= 0)
			c->set_ipdumcontainedrxincontainerpduref("#/IpduM/IpduMConfig/IpduMContainerRxPdu/" +
			                                         std::to_string(container));
		c->set_ipdumcontainedrxpduref(Pdu(pdu));
		scope->RegisterPduId("PduR", Pdu(pdu), upperId);
		return *c;
	}
	static void ShortId(pb::IpduMContainedRxPduType& c, uint64_t id) {
		c.set_hasipdumcontainedrxpdushortheaderid(true);
		c.set_ipdumcontainedrxpdushortheaderid(id);
	}
	static void LongId(pb::IpduMContainedRxPduType& c, uint64_t id) {
		c.set_hasipdumcontainedrxpdulongheaderid(true);
		c.set_ipdumcontainedrxpdulongheaderid(id);
	}

	pb::IpduMRxIndicationType& AddMultiplexed(uint64_t handle, int pdu, bool bigEndian, uint64_t position,
	                                          uint64_t length) {
		auto* m = Config().add_ipdumrxpathway()->mutable_ipdumrxindication();
		m->set_ipdumrxhandleid(handle);
		m->set_ipdumrxindicationpduref(Pdu(pdu));
		m->set_ipdumbyteorder(bigEndian ? pb::IpduMRxIndicationType::IpduMByteOrder_BIG_ENDIAN
		                                : pb::IpduMRxIndicationType::IpduMByteOrder_LITTLE_ENDIAN);
		m->mutable_ipdumselectorfield()->set_ipdumselectorfieldposition(position);
		m->mutable_ipdumselectorfield()->set_ipdumselectorfieldlength(length);
		return *m;
	}
	void AddPart(pb::IpduMRxIndicationType& m, uint64_t selector, int pdu, uint16_t upperId) {
		auto* part = m.add_ipdumrxdynamicpart();
		part->set_ipdumrxselectorvalue(selector);
		part->set_ipdumoutgoingdynamicpduref(Pdu(pdu));
		scope->RegisterPduId("PduR", Pdu(pdu), upperId);
	}

	void Build(bool init = true) {
		config = ECUConfiguration::New(message);
		module = IpduM::New(config);
		LinkScope::Guard guard(*scope);
		module->PreCompile(scope);
		module->Link(scope);
		table = &scope->Ensure<IpduMLinkScope>();
		if (init)
			table->Init(nullptr);
	}

	// Receives the bytes; returns the length the caller's descriptor shows afterwards.
	uint16_t Receive(uint16_t id, Bytes bytes) {
		PduInfoType info;
		info.SduDataPtr = bytes.data();
		info.SduLength = static_cast<uint16_t>(bytes.size());
		table->RxIndication(id, &info);
		return info.SduLength;
	}

	void Reset() {
		message.Clear();
		scope = LinkScope::New();
		delivered.clear();
		hooked.clear();
		SetUp();
	}

	pb::ECUConfiguration message;
	std::shared_ptr<LinkScope> scope = LinkScope::New();
	std::shared_ptr<ECUConfiguration> config;
	std::shared_ptr<IpduM> module;
	IpduMLinkScope* table = nullptr;
	std::vector<Delivered> delivered;
	std::vector<std::pair<uint16_t, uint16_t>> hooked;
	Core::CallbackHandle hookHandle;
};

constexpr int Short = pb::IPDUM_HEADERTYPE_SHORT;
constexpr int Long = pb::IPDUM_HEADERTYPE_LONG;

TEST_F(IpduMFixture, ContainersDeliverTheirConfiguredParts) {
	struct Case {
		const char* name;
		int headerSize;
		std::vector<uint64_t> ids; // configured header ids, upper ids 100 + position
		bool canFd;
		Bytes bytes;
		std::vector<Delivered> expected;
	};
	const Bytes twoShort = {0, 0, 5, 2, 0xAA, 0xBB, 0, 0, 6, 1, 0xCC};
	Bytes nine = {0, 0, 5, 9};
	nine.resize(4 + 12, 0x11);
	const std::vector<Case> cases = {
	    {"two short headers", Short, {5, 6}, false, twoShort,
	     {{"PduR", 100, {0xAA, 0xBB}}, {"PduR", 101, {0xCC}}}},
	    {"only the second id configured", Short, {6}, false, twoShort, {{"PduR", 100, {0xCC}}}},
	    {"a long header", Long, {5}, false, {0, 0, 0, 5, 0, 0, 0, 2, 0xAA, 0xBB}, {{"PduR", 100, {0xAA, 0xBB}}}},
	    {"CAN FD length code 9 is 12 bytes", Short, {5}, true, nine, {{"PduR", 100, Bytes(12, 0x11)}}},
	    {"standard length 9 is 9 bytes", Short, {5}, false, nine, {{"PduR", 100, Bytes(9, 0x11)}}},
	    {"shorter than a header", Short, {5}, false, {0, 0, 5}, {}},
	    {"a first part running past the end", Short, {5}, false, {0, 0, 5, 7, 1, 2, 3, 4, 5, 6}, {}},
	    {"a later part running past the end", Short, {5}, false, {0, 0, 5, 1, 0xAA, 0, 0, 5, 9, 1},
	     {{"PduR", 100, {0xAA}}}},
	    {"a long length of 0xFFFFFFFF", Long, {5}, false, {0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, {}},
	    {"id 0 and an empty part", Short, {0}, false, {0, 0, 0, 0, 0, 0, 9, 1, 7}, {{"PduR", 100, {}}}},
	    {"an empty container", Short, {5}, false, {}, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Reset();
		auto& container = AddContainer(1, 0, c.headerSize);
		if (c.canFd)
			container.set_ipdumcontainerlengthencoding(pb::IPDUM_CONTAINER_LENGTH_CANFD);
		for (std::size_t i = 0; i < c.ids.size(); ++i) {
			auto& contained = AddContained(0, 10 + static_cast<int>(i), static_cast<uint16_t>(100 + i));
			c.headerSize == Long ? LongId(contained, c.ids[i]) : ShortId(contained, c.ids[i]);
		}
		Build();
		Receive(1, c.bytes);
		EXPECT_EQ(delivered, c.expected);
		EXPECT_EQ(hooked.size(), 1u); // the hook sees every reception
	}
}

TEST_F(IpduMFixture, MaxLengthDirectComAndAcceptance) {
	message.mutable_ipdum()->mutable_ipdumpublishedinformation()->set_ipdumrxdirectcominvocation(true);
	auto& limited = AddContainer(1, 0, Short);
	limited.set_hasmaxlength(true);
	limited.set_maxlength(16);
	auto& all = AddContainer(2, 1, Short);
	all.set_ipdumcontainerrxacceptcontainedpdu(pb::IPDUM_ACCEPT_ALL);
	ShortId(AddContained(0, 10, 0), 5); // of container 1
	ShortId(AddContained(-1, 11, 0), 5); // of no container: for ACCEPT_ALL
	scope->RegisterPduId("Com", Pdu(10), 110);
	scope->RegisterPduId("Com", Pdu(11), 111);
	Build();

	// 64 bytes holding parts at 0 and 16: only the first 16 bytes are decoded.
	Bytes bytes(64, 0);
	const Bytes part = {0, 0, 5, 12};
	std::copy(part.begin(), part.end(), bytes.begin());
	std::copy(part.begin(), part.end(), bytes.begin() + 16);
	EXPECT_EQ(Receive(1, bytes), 16);
	EXPECT_EQ(hooked, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 16}}));
	EXPECT_EQ(delivered, (std::vector<Delivered>{{"Com", 110, Bytes(12, 0)}}));
	delivered.clear();
	Receive(2, {0, 0, 5, 1, 0x42});
	EXPECT_EQ(delivered, (std::vector<Delivered>{{"Com", 111, {0x42}}}));
}

TEST_F(IpduMFixture, Selectors) {
	struct Case {
		const char* name;
		bool bigEndian;
		uint64_t position, length;
		Bytes bytes;
		uint64_t selector;
	};
	const std::vector<Case> cases = {
	    {"little endian 0/4", false, 0, 4, {0x35, 0x67}, 5},    {"big endian 7/4", true, 7, 4, {0x35, 0x67}, 3},
	    {"big endian 3/4", true, 3, 4, {0x35, 0x67}, 5},        {"big endian 3/12", true, 3, 12, {0x35, 0x67}, 1383},
	    {"little endian 4/8", false, 4, 8, {0x35, 0x67}, 115},  {"17 bits, low 16 used", false, 0, 17, {1, 0, 1}, 1},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Reset();
		auto& m = AddMultiplexed(1, 0, c.bigEndian, c.position, c.length);
		AddPart(m, c.selector, 10, 200);
		AddPart(m, c.selector + 1, 11, 201);
		Build();
		Receive(1, c.bytes);
		EXPECT_EQ(delivered, (std::vector<Delivered>{{"PduR", 200, c.bytes}}));
	}
}

TEST_F(IpduMFixture, MultiplexedParts) {
	auto& m = AddMultiplexed(1, 0, false, 4, 8);
	m.mutable_ipdumrxstaticpart()->set_ipdumoutgoingstaticpduref(Pdu(12));
	scope->RegisterPduId("PduR", Pdu(12), 300);
	AddPart(m, 115, 10, 200);
	AddPart(m, 65536 + 115, 11, 201); // equal in its low 16 bits: the later part wins
	Build(false);
	Receive(1, {0x35, 0x67});
	EXPECT_TRUE(delivered.empty()); // before IpduM_Init only the hook
	EXPECT_EQ(hooked.size(), 1u);
	table->Init(nullptr);
	Receive(1, {0x35, 0x67});
	Receive(1, {0x35}); // too short for the selector: the static part only
	Receive(1, {0x05, 0x00}); // a selector without a part
	Receive(9, {0x35, 0x67}); // unknown
	EXPECT_EQ(delivered, (std::vector<Delivered>{{"PduR", 300, {0x35, 0x67}},
	                                             {"PduR", 201, {0x35, 0x67}},
	                                             {"PduR", 300, {0x35}},
	                                             {"PduR", 300, {0x05, 0x00}}}));
}

// A receive-hook handler that rebuilds the multiplexer in the middle of a reception: the
// reception goes on with the registry it started with.
TEST_F(IpduMFixture, RebuiltFromInsideAReception) {
	auto& m = AddMultiplexed(1, 0, false, 0, 8);
	AddPart(m, 1, 10, 200);
	Build();
	auto rebuild = scope->GetPduHook("IpduM")->Add([this](uint16_t, PduInfoType*) {
		module->PreCompile(scope);
		module->Link(scope);
		table->Init(nullptr);
		return true;
	});
	LinkScope::Guard guard(*scope);
	Receive(1, {1});
	Receive(1, {1});
	EXPECT_EQ(delivered, (std::vector<Delivered>{{"PduR", 200, {1}}, {"PduR", 200, {1}}}));
}

TEST_F(IpduMFixture, ConfigurationWarningsAndErrors) {
	AddContainer(1, 0, 7);                 // an unknown header size, no contained PDUs
	AddContainer(2, 1, Long);              // its contained PDU has only a short id
	ShortId(AddContained(1, 10, 100), 5);
	AddContained(5, 11, 101);              // names a container that does not exist
	Config().add_ipdumcontainedrxpdu()->set_ipdumcontainedrxincontainerpduref("#/IpduM/IpduMConfig/IpduMContainerTxPdu/0");
	auto& unknownUpper = *Config().add_ipdumcontainedrxpdu(); // its PDU unknown to the router
	unknownUpper.set_ipdumcontainedrxincontainerpduref("#/IpduM/IpduMConfig/IpduMContainerRxPdu/1");
	unknownUpper.set_ipdumcontainedrxpduref(Pdu(12));
	AddMultiplexed(3, 2, false, 0, 8);
	Config().mutable_ipdumcontainerrxpdu(0)->set_ipdumcontainerrxhandleid(3); // replaces the multiplexed I-PDU
	testsupport::LogCapture log;
	Build();
	std::vector<std::string> lines;
	for (const auto& line : log.Tagged("AUTOSAR IpduM"))
		lines.push_back(std::string(1, Core::Logger::LevelPrefix(line.level)) + ": " + line.message);
	const std::vector<std::string> expected = {
	    "E: Could not configure Contained PDU " + Pdu(11) +
	        ": Index 5 of reference \"#/IpduM/IpduMConfig/IpduMContainerRxPdu/5\" is out of range (list size 2)",
	    "E: Could not configure Contained PDU : Regex match failed while trying to resolve reference "
	    "\"#/IpduM/IpduMConfig/IpduMContainerTxPdu/0\"",
	    "W: Container PDU has a header size which does not allow it to decode any configured PDUs",
	    "W: Container PDU contains Container PDUs which can not be received with the current header size",
	    "D: Could not initialize ContainedRxPdu: Caller requested the local PDU ID in module PduR for global PDU " +
	        Pdu(12) + " but no such global PDU exists.",
	    "W: Container PDU has a header size which does not allow it to decode any configured PDUs",
	    "W: Container PDU has an unknown header size 7, this will prevent it's use",
	};
	EXPECT_EQ(lines, expected);
	EXPECT_EQ(scope->TranslatePduId("IpduM", Pdu(2)), 3); // both references are registered

	// A multiplexed part the router does not know ends IpduM_Init.
	Reset();
	AddPart(AddMultiplexed(1, 0, false, 0, 8), 1, 10, 200);
	message.mutable_ipdum()->mutable_ipdumpublishedinformation()->set_ipdumrxdirectcominvocation(true);
	try {
		Build();
		ADD_FAILURE() << "initialised";
	} catch (const LinkScope::PduIdError& e) {
		EXPECT_EQ(std::string(e.what()), "Caller requested the local PDU ID in module Com for global PDU " + Pdu(10) +
		                                     " but Com has no local ID for that PDU.");
	}
}

TEST_F(IpduMFixture, ServicesAndHostileContainers) {
	AddContainer(1, 0, Short);
	for (uint64_t id = 1; id <= 3; ++id)
		ShortId(AddContained(0, static_cast<int>(10 + id), static_cast<uint16_t>(id)), id);
	AddContainer(2, 1, pb::IPDUM_HEADERTYPE_NONE);
	Build();
	Std_VersionInfoType version;
	table->GetVersionInfo(&version);
	EXPECT_EQ(version.moduleID, 52);
	EXPECT_EQ(version.sw_major_version, 1);
	PduInfoType info;
	EXPECT_EQ(table->Transmit(1, &info), E_NOT_OK);
	EXPECT_EQ(table->TriggerTransmit(1, &info), E_NOT_OK);
	table->Init(nullptr); // again: the same ids
	table->RxIndication(1, nullptr);
	info.SduLength = 20; // a length without data
	table->RxIndication(1, &info);
	EXPECT_TRUE(delivered.empty());
	{
		testsupport::LogCapture log;
		Receive(2, {0, 0, 1, 1, 9});
		ASSERT_EQ(log.Tagged("AUTOSAR IpduM").size(), 1u);
		EXPECT_EQ(log.Tagged("AUTOSAR IpduM")[0].message, "Container PDU without headers is not implemented");
	}

	// Random containers: every part lies inside the received bytes.
	std::mt19937 random(7);
	for (int round = 0; round < 2000; ++round) {
		Bytes bytes(random() % 40);
		for (auto& b : bytes)
			b = random() % 4 == 0 ? static_cast<uint8_t>(random() % 4) : static_cast<uint8_t>(random());
		auto copy = std::make_unique<Bytes>(bytes);
		PduInfoType rx;
		rx.SduDataPtr = copy->data();
		rx.SduLength = static_cast<uint16_t>(copy->size());
		std::size_t total = 0;
		scope->Ensure<PduRLinkScope>().IpduMRxIndication = [&](uint16_t id, const PduInfoType* part) {
			ASSERT_GE(part->SduDataPtr, copy->data());
			ASSERT_LE(part->SduDataPtr + part->SduLength, copy->data() + copy->size());
			total += 4 + part->SduLength;
			delivered.push_back({"PduR", id, {}});
		};
		table->RxIndication(1, &rx);
		EXPECT_LE(total, bytes.size());
	}
}

TEST(IpduMFactory, TheDefaultTableMakesTheMultiplexer) {
	auto table = BSWFactories::Default();
	const auto& row = table[BSWFactories::IpduMRow];
	ASSERT_TRUE(row.create);
	auto module = row.create(ECUConfiguration::New(), 0);
	EXPECT_TRUE(row.is(*module));
	EXPECT_EQ(module->GetTypeInfo(), typeid(IpduM));
}

} // namespace
