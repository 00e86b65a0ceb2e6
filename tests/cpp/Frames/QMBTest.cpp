// QMB capture files: the writer's bytes and network ids, hand-made files of every version read
// back, damaged and hostile files, and round trips of real captures through writer and reader.
#include "Frames/CaptureTestSupport.h"

#include "Frames/BasicCANFrame.h"
#include "Frames/BufferSource.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/EthernetFrame.h"
#include "Frames/QMBBuffer.h"
#include "Frames/QMBWritableBuffer.h"
#include "Frames/breltoFrames.h"
#include "Runtime/Scheduler.h"
#include "support/LogCapture.h"

#include <cmath>
#include <map>
#include <set>

using namespace FramesTest;

namespace {

void Put(std::vector<uint8_t>& bytes, std::size_t at, uint64_t value, int width) {
	for (int i = 0; i < width; ++i)
		bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void Append32(std::vector<uint8_t>& bytes, uint32_t value) {
	for (int i = 0; i < 4; ++i)
		bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One 64-byte record, laid out by hand.
struct Rec {
	uint32_t status = 0, status2 = 0;
	uint64_t ticks = 0;
	uint32_t millis = 0;
	uint8_t kind = 9;
	uint16_t net = 1;
	uint8_t protocol = 1;
	uint8_t extraFlag = 0;
	uint8_t length = 0;
	std::vector<uint8_t> specific; // from byte 36 on
	uint32_t extra = 0;

	std::vector<uint8_t> Bytes() const {
		std::vector<uint8_t> b(64);
		Put(b, 0, status, 4);
		Put(b, 4, status2, 4);
		Put(b, 8, ticks, 8);
		Put(b, 16, millis, 4);
		b[24] = kind;
		b[26] = static_cast<uint8_t>(net);
		b[28] = protocol;
		b[30] = extraFlag;
		b[32] = length;
		b[33] = static_cast<uint8_t>(net >> 8);
		std::copy(specific.begin(), specific.end(), b.begin() + 36);
		Put(b, 56, extra, 4);
		return b;
	}
};

std::vector<uint8_t> Header(uint32_t version) {
	std::vector<uint8_t> b = {'k', 'e', 'l', 'b', 'u', 'r'};
	Append32(b, version);
	return b;
}

// A version 0x104 file: each record followed by its bytes.
std::vector<uint8_t> File104(const std::vector<std::pair<Rec, std::vector<uint8_t>>>& records) {
	auto b = Header(0x104);
	for (const auto& [rec, extra] : records) {
		auto bytes = rec.Bytes();
		b.insert(b.end(), bytes.begin(), bytes.end());
		b.insert(b.end(), extra.begin(), extra.end());
	}
	return b;
}

// A version 0x101/0x103 file with an EDP section of the entries (none: a plain 8-byte block).
std::vector<uint8_t> File103(const std::vector<std::vector<uint8_t>>& entries, const std::vector<Rec>& records,
                             uint32_t version = 0x103, bool edp = true) {
	auto b = Header(version);
	if (edp) {
		std::vector<uint8_t> section = {'E', 'D', 'P', '_', 'S', 'E', 'C', 'T', 'I', 'O', 'N', 0};
		for (const auto& entry : entries) {
			Append32(section, static_cast<uint32_t>(entry.size()));
			section.insert(section.end(), entry.begin(), entry.end());
		}
		Append32(b, static_cast<uint32_t>(section.size()));
		b.insert(b.end(), section.begin(), section.end());
	} else {
		Append32(b, 8);
		b.insert(b.end(), {'N', 'O', 'T', 'E', 'D', 'P', '!', '!'});
	}
	Append32(b, 3); // skipped block
	b.insert(b.end(), {7, 7, 7});
	Append32(b, static_cast<uint32_t>(records.size() * 64));
	for (int i = 0; i < 3; ++i)
		Append32(b, 0xDEAD);
	for (const auto& rec : records) {
		auto bytes = rec.Bytes();
		b.insert(b.end(), bytes.begin(), bytes.end());
	}
	return b;
}

Rec CANRecord(uint32_t id, std::vector<uint8_t> data, uint16_t net = 1) {
	Rec r;
	r.net = net;
	r.length = static_cast<uint8_t>(data.size());
	r.specific.resize(13);
	Put(r.specific, 0, id, 4);
	std::copy(data.begin(), data.begin() + std::min<std::size_t>(data.size(), 8), r.specific.begin() + 4);
	return r;
}

std::shared_ptr<Frames::CANFrame> CAN(const std::shared_ptr<Frames::NetworkEvent>& e) { return Frames::InterfaceCast<Frames::CANFrame>(e); }
int64_t Nanos(const std::shared_ptr<Frames::NetworkEvent>& e) { return e->Timestamp().NanosSince1Jan2007().count(); }
Runtime::Timestamp At(int64_t ns) { return Runtime::Timestamp(std::chrono::nanoseconds(ns)); }

std::shared_ptr<Frames::CANFrame> NewCAN(uint32_t id, std::vector<uint8_t> data, int64_t ns,
                                         std::shared_ptr<Frames::NetworkIdentifier> network = nullptr, uint8_t flags = 0,
                                         uint8_t dlc = 0) {
	if (!dlc)
		dlc = static_cast<uint8_t>(std::min<std::size_t>(data.size(), 8));
	return std::make_shared<Frames::BasicCANFrame>(Core::BytesView::Owning(std::move(data)), At(ns), nullptr, std::move(network), id,
	                                               0, dlc, flags);
}

std::shared_ptr<Frames::FlexRayFrame> NewFlexRay(uint16_t netid, uint16_t slot, brelto::FlexRayMessage::Channel channel,
                                                 std::vector<uint8_t> data, int64_t ns) {
	auto m = std::make_shared<brelto::FlexRayMessage>();
	m->network = brelto::Network(netid);
	m->slotid = slot;
	m->channel = channel;
	m->data = std::move(data);
	m->timestamp = static_cast<uint64_t>(ns);
	return Frames::breltoFlexRayFrame::New(m, nullptr, nullptr);
}

class QMB : public CaptureFiles {
protected:
	std::shared_ptr<Frames::QMBWritableBuffer> Writer(const std::string& name = "out.qmb") {
		return Frames::QMBWritableBuffer::Open(app.get(), (temp / name).string());
	}
	std::shared_ptr<Frames::StreamedBuffer> Read(const std::filesystem::path& path, uint64_t chunkSize = 100000) {
		return OpenWith<Frames::QMBBuffer>(path, chunkSize);
	}
	std::shared_ptr<Frames::StreamedBuffer> ReadBytes(const std::vector<uint8_t>& bytes, uint64_t chunkSize = 100000) {
		const auto path = temp / ("hand" + std::to_string(++files) + ".qmb");
		WriteFile(path, bytes);
		return Read(path, chunkSize);
	}
	int files = 0;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
	std::string text;
	char digits[4];
	for (auto b : bytes) {
		std::snprintf(digits, sizeof digits, "%02x ", b);
		text += digits;
	}
	return text;
}

TEST_F(QMB, WriterBytesOfCANAndCANFDFrames) {
	{
		auto writer = Writer("empty.qmb");
		EXPECT_EQ(writer->TypeString(), "QMB");
		EXPECT_EQ(writer->FileName(), "empty.qmb");
		EXPECT_EQ(writer->ID(), "empty.qmb Writable Buffer");
	}
	EXPECT_EQ(ReadFile(temp / "empty.qmb"), (std::vector<uint8_t>{0x6b, 0x65, 0x6c, 0x62, 0x75, 0x72, 0x04, 0x01, 0x00, 0x00}));
	// The Frames module writes ".QMB" paths, any case, with this writer, and reads them back.
	auto viaModule = module->OpenWritableBuffer((temp / "MODULE.Qmb").string());
	EXPECT_TRUE(std::dynamic_pointer_cast<Frames::QMBWritableBuffer>(viaModule));
	viaModule.reset();
	EXPECT_EQ(Open(temp / "MODULE.Qmb")->TypeString(), "QMB");

	testsupport::LogCapture log;
	{
		auto writer = Writer();
		writer->Append(NewCAN(0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 1000));
		writer->Append(NewCAN(0x1ABCDE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 2000, nullptr,
		                      Frames::BasicCANFrame::Extended | Frames::BasicCANFrame::CANFD | Frames::BasicCANFrame::BaudrateSwitchFlag, 9));
		EXPECT_EQ(writer->NumberOfFrames(), 2u);
	}
	EXPECT_EQ(log.Tagged("QMBWritableBuffer"),
	          (std::vector<testsupport::LogCapture::Line>{{Core::Logger::Level::Debug, "QMBWritableBuffer", "out.qmb: Mapping CAN to DW CAN 01"}}));
	const auto file = ReadFile(temp / "out.qmb");
	ASSERT_EQ(file.size(), 10u + 64 + 64 + 12);
	const std::vector<uint8_t> can(file.begin() + 10, file.begin() + 74);
	std::vector<uint8_t> expected(64);
	expected[8] = 0x28;
	const uint8_t middle[] = {0x09, 0, 0x01, 0, 0x01, 0, 0, 0, 0x08, 0, 0, 0, 0x23, 0x01, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
	std::copy(std::begin(middle), std::end(middle), expected.begin() + 24);
	EXPECT_EQ(Hex(can), Hex(expected));

	const std::vector<uint8_t> fd(file.begin() + 74, file.begin() + 138);
	EXPECT_EQ(Hex({fd.begin(), fd.begin() + 4}), "04 00 00 00 ");
	EXPECT_EQ(fd[28], 0x1E);
	EXPECT_EQ(fd[30], 1);
	EXPECT_EQ(fd[32], 0x0C);
	EXPECT_EQ(Hex({fd.begin() + 36, fd.begin() + 40}), "de bc 1a 00 ");
	EXPECT_EQ(fd[48], 0x10);
	EXPECT_EQ(Hex({fd.begin() + 56, fd.begin() + 60}), "0c 00 00 00 ");
	EXPECT_EQ(std::vector<uint8_t>(file.end() - 12, file.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

	auto buffer = Read(temp / "out.qmb");
	ASSERT_EQ(buffer->NumberOfFrames(), 2u);
	auto first = CAN(buffer->GetFrame(0));
	EXPECT_EQ(first->ArbID(), 0x123u);
	EXPECT_EQ(first->DLC(), 8);
	EXPECT_EQ(Nanos(first), 1000);
	auto back = CAN(buffer->GetFrame(1));
	ASSERT_TRUE(back);
	EXPECT_EQ(back->DLC(), 9);
	EXPECT_TRUE(back->IsCANFD() && back->IsExtended() && back->BaudrateSwitch());
	EXPECT_EQ(back->Data().ToVector(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// Network ids by bus, in the order of the id tables; a bus out of ids refuses the next network.
TEST_F(QMB, WriterNetworkIds) {
	auto source = std::make_shared<TestSourceIdentifier>("sim");
	auto network = [&](Frames::FrameType::Enum type, std::string name) {
		return std::make_shared<TestNetworkIdentifier>(source, type, std::move(name));
	};
	auto writer = Writer();
	auto ethernet = [&](const std::string& name) {
		return Frames::EthernetFrame::New(Core::BytesView::Owning(std::vector<uint8_t>(60, 1)), {}, source,
		                                  network(Frames::FrameType::Ethernet, name), 0);
	};
	writer->Append(NewCAN(1, {}, 0, network(Frames::FrameType::CAN, "A")));
	writer->Append(ethernet("E1"));
	writer->Append(NewCAN(1, {}, 0, network(Frames::FrameType::CAN, "B")));
	writer->Append(NewCAN(1, {}, 0, network(Frames::FrameType::CAN, "A"))); // known: same id
	writer->Append(ethernet("E2"));
	writer->Append(NewCAN(1, {}, 0, network(Frames::FrameType::CAN, "C")));
	auto flexray = [&](const std::string& name) {
		auto m = std::make_shared<brelto::FlexRayMessage>();
		m->data = {1, 2};
		return Frames::breltoFlexRayFrame::New(m, source, network(Frames::FrameType::FlexRay, name));
	};
	writer->Append(flexray("F1"));
	writer->Append(flexray("F2"));
	for (int i = 3; i < 64; ++i)
		writer->Append(NewCAN(1, {}, 0, network(Frames::FrameType::CAN, "N" + std::to_string(i))));
	const auto before = writer->NumberOfFrames();
	EXPECT_EQ(ErrorOf([&] { writer->Append(NewCAN(1, {}, 0, network(Frames::FrameType::CAN, "one too many"))); }),
	          "Out of usable QMB networks!");
	EXPECT_EQ(writer->NumberOfFrames(), before);
	EXPECT_EQ(ErrorOf([&] { writer->Append(nullptr); }), "Tried to save an unsupported frame type");
	writer.reset();

	auto buffer = Read(temp / "out.qmb");
	ASSERT_EQ(buffer->NumberOfFrames(), before);
	std::vector<uint16_t> ids;
	for (uint64_t i = 0; i < 8; ++i)
		ids.push_back(std::dynamic_pointer_cast<Frames::QMBNetworkIdentifier>(buffer->GetFrame(i)->GetNetwork())->NetworkId());
	EXPECT_EQ(ids, (std::vector<uint16_t>{1, 17, 2, 1, 18, 42, 80, 81}));
	// The 64 CAN ids the writer used: the type-2 ids, folded virtual networks included.
	std::set<uint16_t> canIds;
	for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i)
		if (auto frame = CAN(buffer->GetFrame(i)))
			canIds.insert(std::dynamic_pointer_cast<Frames::QMBNetworkIdentifier>(frame->GetNetwork())->NetworkId());
	EXPECT_EQ(canIds.size(), 64u);
	for (uint16_t id : {1, 2, 42, 44, 61, 62, 96, 97, 101, 102, 118, 119, 132, 133, 147, 148, 201, 202})
		EXPECT_TRUE(canIds.count(id)) << id;
	for (auto id : canIds)
		EXPECT_EQ(brelto::Network::GetTypeOfNetID(id, true), brelto::Network::Type::CAN) << id;
}

// The records of a hand-made 0x103 file with an EDP section, read back field by field.
TEST_F(QMB, ReadsVersion103WithExtraData) {
	Rec fd = CANRecord(0x1ABCDE, {}, 42);
	fd.protocol = 30;
	fd.status = 0x4;
	fd.length = 20;
	fd.extraFlag = 1;
	fd.extra = 1; // entry 0
	fd.specific[12] = 0x10;
	Rec unknown = CANRecord(1, {});
	unknown.protocol = 7;
	Rec eth;
	eth.protocol = 29;
	eth.net = 17;
	eth.status2 = (1u << 23) | (1u << 25) | (1u << 22);
	eth.extraFlag = 1;
	eth.extra = 2;
	Rec errors = CANRecord(0, {});
	errors.status = 1u << 9;
	errors.specific[4] = 0x20;
	errors.specific[5] = 17;
	errors.specific[6] = 200;
	Rec classic = CANRecord(0x7FF, {1, 2, 3, 4, 5, 6, 7, 8});
	classic.length = 12; // more than fits inline: 8 bytes
	classic.status = 0x8;
	std::vector<uint8_t> ethBytes(64);
	for (int i = 0; i < 64; ++i)
		ethBytes[i] = static_cast<uint8_t>(i);
	std::vector<uint8_t> fdBytes(64, 0xFD);

	testsupport::LogCapture log;
	auto buffer = ReadBytes(File103({fdBytes, ethBytes}, {fd, unknown, eth, errors, classic}));
	ASSERT_EQ(buffer->NumberOfFrames(), 5u);
	EXPECT_EQ(buffer->TypeString(), "QMB");
	auto frame = CAN(buffer->GetFrame(0));
	ASSERT_TRUE(frame);
	EXPECT_EQ(frame->Data().size(), 64u);
	EXPECT_EQ(frame->DLC(), 11);
	EXPECT_TRUE(frame->IsCANFD() && frame->IsExtended() && frame->BaudrateSwitch());
	EXPECT_EQ(frame->GetNetwork()->ToString(), "hand1.qmb HS CAN2 (zenqa 3G)");
	EXPECT_EQ(buffer->GetFrame(1), nullptr);
	EXPECT_EQ(log.Tagged("QMBBuffer"),
	          (std::vector<testsupport::LogCapture::Line>{{Core::Logger::Level::Warning, "QMBBuffer", "Message dropped: Unknown QMB protocol 7"}}));

	auto ethernet = Frames::InterfaceCast<Frames::EthernetFrame>(buffer->GetFrame(2));
	ASSERT_TRUE(ethernet);
	EXPECT_EQ(ethernet->Data().ToVector(), std::vector<uint8_t>(ethBytes.begin(), ethBytes.begin() + 60));
	EXPECT_TRUE(ethernet->IsFCSAvailable() && ethernet->IsPreemptionEnabled() && ethernet->IsFrameTooShort());
	EXPECT_EQ(ethernet->PreemptionFlags(), 0);
	EXPECT_FALSE(ethernet->IsNoPadding());
	EXPECT_EQ(std::dynamic_pointer_cast<Frames::breltoEthernetFrame>(ethernet)->Message()->fcs, 0x3F3E3D3Cu);
	EXPECT_EQ(ethernet->GetType(), Frames::FrameType::Ethernet);

	auto counts = Frames::InterfaceCast<Frames::CANErrorCountsEvent>(buffer->GetFrame(3));
	ASSERT_TRUE(counts);
	EXPECT_EQ(counts->ReceiveErrorCount(), 17);
	EXPECT_EQ(counts->TransmitErrorCount(), 200);
	EXPECT_TRUE(counts->BusOff());

	auto inlineCAN = CAN(buffer->GetFrame(4));
	EXPECT_EQ(inlineCAN->Data().ToVector(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
	EXPECT_TRUE(inlineCAN->IsRemote());
	EXPECT_FALSE(inlineCAN->IsCANFD());

	// Networks ascending; the frames' identifiers are other objects, equal to them.
	auto networks = buffer->Networks();
	ASSERT_EQ(networks.size(), 3u);
	EXPECT_EQ(networks[0]->ToString(), "hand1.qmb HS CAN");
	EXPECT_EQ(networks[1]->Type(), Frames::FrameType::Ethernet);
	EXPECT_EQ(networks[2]->Type(), Frames::FrameType::CAN);
	EXPECT_TRUE(networks[2]->Equals(*buffer->GetFrame(0)->GetNetwork()));
	EXPECT_NE(networks[2], buffer->GetFrame(0)->GetNetwork());
}

TEST_F(QMB, ReadsTimestampsPayloadsAndSymbols) {
	struct TimeCase {
		uint8_t kind;
		uint64_t ticks;
		uint32_t millis;
		int64_t expected;
	};
	const TimeCase times[] = {{0x89, 40, 7, 1000},       {0x8B, 0, 7, 7000000},   {0x8B, 40, 7, 1000}, {8, 3, 7, 30000},
	                          {10, 3, 7, 30},            {9, 3, 7, 75},           {0, 3, 7, 7000000},  {0x88, 3, 7, 30000},
	                          {0x7F, 3, 7, 7000000}};
	std::vector<std::pair<Rec, std::vector<uint8_t>>> records;
	for (const auto& t : times) {
		Rec r = CANRecord(1, {});
		r.kind = t.kind;
		r.ticks = t.ticks;
		r.millis = t.millis;
		records.push_back({r, {}});
	}
	Rec fd20 = CANRecord(5, {});
	fd20.protocol = 30;
	fd20.length = 20;
	fd20.extraFlag = 1;
	fd20.extra = 20;
	records.push_back({fd20, std::vector<uint8_t>(20, 2)});
	Rec fd6 = CANRecord(5, {1, 2, 3, 4, 5, 6});
	fd6.status = 1u << 29; // protocol 1 marked CAN FD
	records.push_back({fd6, {}});
	Rec flagOnly = CANRecord(5, {});
	flagOnly.protocol = 30;
	flagOnly.length = 3;
	flagOnly.extraFlag = 1; // no count: no bytes follow
	records.push_back({flagOnly, {}});
	Rec wakeup;
	wakeup.protocol = 16;
	wakeup.net = 80;
	wakeup.specific = {0x01, 0x08, 0xC5, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x67, 0x10, 0x00, 0x11, 0x22, 0x33, 0x0A};
	wakeup.status = 1u << 4;
	wakeup.status2 = 1u << 26;
	records.push_back({wakeup, {}});

	auto buffer = ReadBytes(File104(records));
	ASSERT_EQ(buffer->NumberOfFrames(), records.size());
	for (std::size_t i = 0; i < std::size(times); ++i)
		EXPECT_EQ(Nanos(buffer->GetFrame(i)), times[i].expected) << i;
	std::size_t i = std::size(times);
	auto a = CAN(buffer->GetFrame(i++));
	EXPECT_EQ(a->Data().size(), 20u);
	EXPECT_EQ(a->DLC(), 11);
	auto b = CAN(buffer->GetFrame(i++));
	EXPECT_EQ(b->Data().ToVector(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
	EXPECT_EQ(b->DLC(), 6);
	EXPECT_TRUE(b->IsCANFD());
	EXPECT_EQ(CAN(buffer->GetFrame(i++))->Data().size(), 3u);
	auto symbol = Frames::InterfaceCast<Frames::FlexRayFrame>(buffer->GetFrame(i++));
	ASSERT_TRUE(symbol);
	EXPECT_EQ(symbol->GetSymbol(), Frames::FlexRaySymbol::Wakeup);
	EXPECT_EQ(symbol->GetSlotID(), 0x801);
	EXPECT_EQ(symbol->GetCycle(), 5);
	EXPECT_EQ(symbol->GetChannel(), Frames::FlexRayChannel::AB);
	EXPECT_TRUE(symbol->GetIsStartupFrame() && symbol->GetIsSyncFrame() && symbol->GetPayloadPreamble() && symbol->GetReservedBit());
	EXPECT_FALSE(symbol->GetIsNullFrame());
	EXPECT_FALSE(symbol->GetIsDynamicFrame());
	EXPECT_EQ(symbol->GetHeaderCRC(), 0x567);
	EXPECT_EQ(symbol->GetHeaderCRCStatus(), Frames::FlexRayCRCStatus::NoCRC);
	EXPECT_EQ(symbol->GetCRCStatus(), Frames::FlexRayCRCStatus::Error);
	EXPECT_EQ(symbol->GetFrameCRC(), 0x332211u);
	EXPECT_DOUBLE_EQ(symbol->GetFrameLen(), 16 * 1.25e-8);
	EXPECT_DOUBLE_EQ(symbol->GetTSSLen(), 10 * 1.25e-8);
	EXPECT_EQ(symbol->GetType(), Frames::FrameType::FlexRay);
}

TEST_F(QMB, OtherLayoutsAndChunks) {
	// A header-only 0x104 file; 0x101 and 0x103 files without records have no chunk at all.
	auto empty = ReadBytes(Header(0x104));
	EXPECT_EQ(empty->NumberOfFrames(), 0u);
	EXPECT_TRUE(empty->Networks().empty());
	for (uint32_t version : {0x101u, 0x103u}) {
		auto none = ReadBytes(File103({}, {}, version));
		EXPECT_EQ(none->NumberOfFrames(), 0u);
		EXPECT_THROW(none->GetFrame(0), std::out_of_range);
	}
	// A first block that is not an EDP section is skipped with the next one.
	auto plain = ReadBytes(File103({}, {CANRecord(0x10, {1}), CANRecord(0x11, {2})}, 0x101, false));
	ASSERT_EQ(plain->NumberOfFrames(), 2u);
	EXPECT_EQ(CAN(plain->GetFrame(1))->ArbID(), 0x11u);

	// 0x102: records up to the end, a short tail ignored; extra data fails the chunk.
	auto v102 = Header(0x102);
	for (uint32_t id : {1u, 2u, 3u}) {
		auto bytes = CANRecord(id, {9}, static_cast<uint16_t>(id == 3 ? 2 : 1)).Bytes();
		v102.insert(v102.end(), bytes.begin(), bytes.end());
	}
	v102.insert(v102.end(), 20, 0);
	auto buffer = ReadBytes(v102, 2);
	ASSERT_EQ(buffer->NumberOfFrames(), 3u);
	EXPECT_EQ(CAN(buffer->GetFrame(2))->ArbID(), 3u);
	// One identifier object per id across chunks.
	EXPECT_EQ(buffer->GetFrame(0)->GetNetwork(), buffer->GetFrame(1)->GetNetwork());
	EXPECT_EQ(buffer->GetFrame(0)->GetNetwork()->ToString(), "hand5.qmb HS CAN");
	EXPECT_EQ(buffer->Networks().size(), 2u);
	EXPECT_ANY_THROW(buffer->GetFrame(3));
	// Exactly a chunk of records: the next index has no chunk.
	auto twoRecords = ReadBytes(File103({}, {CANRecord(1, {}), CANRecord(2, {})}, 0x101), 2);
	EXPECT_THROW(twoRecords->GetFrame(2), std::out_of_range);
	Rec announcing = CANRecord(1, {});
	announcing.protocol = 30;
	announcing.extraFlag = 1;
	announcing.extra = 1;
	auto withExtra = Header(0x102);
	auto bytes = announcing.Bytes();
	withExtra.insert(withExtra.end(), bytes.begin(), bytes.end());
	EXPECT_THROW(ReadBytes(withExtra)->GetFrame(0), std::out_of_range);
	// An entry number past the EDP entries fails the chunk too.
	EXPECT_THROW(ReadBytes(File103({{1, 2}}, {announcing, [&] { auto r = announcing; r.extra = 2; return r; }()}))->GetFrame(0),
	             std::out_of_range);
}

TEST_F(QMB, HeaderAndDamageErrors) {
	auto wrongMagic = Header(0x104);
	wrongMagic[0] = 'K';
	EXPECT_EQ(ErrorOf([&] { ReadBytes(wrongMagic); }), "File does not have QMB file ID");
	EXPECT_EQ(ErrorOf([&] { ReadBytes(Header(0x105)); }), "Invalid QMB version");
	EXPECT_EQ(ErrorOf([&] { ReadBytes(Header(0x100)); }), "Invalid QMB version");
	EXPECT_NE(ErrorOf([&] { ReadBytes({'k', 'e', 'l'}); }), "");

	// Cut short: a record, its extra data, the record area of a 0x103 file, a 4 GiB claim.
	auto cut = File104({{CANRecord(1, {1}), {}}});
	cut.pop_back();
	EXPECT_EQ(ErrorOf([&] { ReadBytes(cut); }).rfind("Unable to read", 0), 0u);
	Rec fd = CANRecord(1, {});
	fd.protocol = 30;
	fd.extraFlag = 1;
	fd.extra = 16;
	EXPECT_EQ(ErrorOf([&] { ReadBytes(File104({{fd, std::vector<uint8_t>(15)}})); }).rfind("Unable to read", 0), 0u);
	fd.extra = 0xFFFFFFFF;
	EXPECT_EQ(ErrorOf([&] { ReadBytes(File104({{fd, std::vector<uint8_t>(100)}})); }).rfind("Unable to read", 0), 0u);
	auto shortRecords = File103({}, {CANRecord(1, {}), CANRecord(2, {})});
	shortRecords.resize(shortRecords.size() - 10);
	EXPECT_EQ(ErrorOf([&] { ReadBytes(shortRecords); }).rfind("Unable to read", 0), 0u);

	// EDP sections whose entries do not end at the section's length, or that pass the file's end.
	auto damaged = File103({{1, 2, 3, 4}}, {CANRecord(1, {})});
	Put(damaged, 10 + 4 + 12, 5, 4); // the entry claims one byte more than the section holds
	EXPECT_NE(ErrorOf([&] { ReadBytes(damaged); }).find("damaged variable length data section"), std::string::npos);
	auto ragged = File103({{1, 2, 3, 4}}, {CANRecord(1, {})});
	Put(ragged, 10, 12 + 4 + 4 + 2, 4); // two stray bytes after the last entry
	EXPECT_NE(ErrorOf([&] { ReadBytes(ragged); }), "");
	auto pastEnd = Header(0x103);
	Append32(pastEnd, 1000);
	pastEnd.insert(pastEnd.end(), {'E', 'D', 'P', '_', 'S', 'E', 'C', 'T', 'I', 'O', 'N', 0});
	EXPECT_NE(ErrorOf([&] { ReadBytes(pastEnd); }).find("runs past the end"), std::string::npos);
}

// Hostile extra data: claims above what the bus allows, and one entry named by many records, are
// dropped without reading or allocating them.
TEST_F(QMB, OversizedAndSharedExtraDataAreDropped) {
	testsupport::LogCapture log;
	Rec fd = CANRecord(1, {});
	fd.protocol = 30;
	fd.extraFlag = 1;
	fd.extra = 65;
	Rec flexray;
	flexray.protocol = 16;
	flexray.extraFlag = 1;
	flexray.extra = 255;
	Rec ethernet;
	ethernet.protocol = 29;
	ethernet.extraFlag = 1;
	ethernet.extra = 64 * 1024 + 1;
	Rec classic = CANRecord(7, {1}); // classic CAN ignores its extra data
	classic.extraFlag = 1;
	classic.extra = 100;
	auto buffer = ReadBytes(File104({{fd, std::vector<uint8_t>(65)},
	                                 {flexray, std::vector<uint8_t>(255)},
	                                 {ethernet, std::vector<uint8_t>(64 * 1024 + 1)},
	                                 {classic, std::vector<uint8_t>(100)}}));
	ASSERT_EQ(buffer->NumberOfFrames(), 4u);
	EXPECT_EQ(buffer->GetFrame(0), nullptr);
	EXPECT_EQ(buffer->GetFrame(1), nullptr);
	EXPECT_EQ(buffer->GetFrame(2), nullptr);
	EXPECT_EQ(CAN(buffer->GetFrame(3))->Data().ToVector(), std::vector<uint8_t>{1});
	auto lines = log.Tagged("QMBBuffer");
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0].message, "Message dropped: Extra data of 65 bytes exceeds the 64 bytes of a CAN FD frame");
	EXPECT_EQ(lines[1].message, "Message dropped: Extra data of 255 bytes exceeds the 254 bytes of a FlexRay frame");
	EXPECT_EQ(lines[2].message, "Message dropped: Extra data of 65537 bytes exceeds the 65536 bytes of an Ethernet frame");

	// 300,000 Ethernet records naming one 64 KiB entry: the first takes it, every other one is
	// dropped, whichever chunk is read again.
	std::vector<uint8_t> big(64 * 1024, 0x55);
	Rec shared;
	shared.protocol = 29;
	shared.extraFlag = 1;
	shared.extra = 1;
	log.Clear();
	auto hostile = ReadBytes(File103({big}, std::vector<Rec>(300000, shared)));
	ASSERT_EQ(hostile->NumberOfFrames(), 300000u);
	EXPECT_EQ(Frames::InterfaceCast<Frames::Frame>(hostile->GetFrame(0))->Data().size(), big.size());
	EXPECT_EQ(hostile->GetFrame(299999), nullptr);
	EXPECT_EQ(hostile->GetFrame(1), nullptr);
	EXPECT_EQ(Frames::InterfaceCast<Frames::Frame>(hostile->GetFrame(0))->Data().size(), big.size());
	auto dropped = log.Tagged("QMBBuffer");
	ASSERT_FALSE(dropped.empty());
	EXPECT_EQ(dropped.back().message, "Message dropped: Extra data entry 1 already belongs to record 0");
}

// Short Ethernet and FlexRay payloads and a device frame's check sequence read back as written;
// a frame that only claims a check sequence is written without the flag, its bytes unchanged.
TEST_F(QMB, ShortPayloadsAndCheckSequencesReadBack) {
	auto message = std::make_shared<brelto::EthernetMessage>();
	message->data = {1, 2, 3, 4, 5, 6};
	message->fcs = 0xCAFEF00D;
	message->preemptionFlags = 3;
	message->suppressPadding = true;
	auto withFcs = Frames::breltoEthernetFrame::New(message, nullptr, nullptr);
	auto plain = Frames::EthernetFrame::New(Core::BytesView::Owning({9, 8, 7}), At(50), nullptr, nullptr, 0);
	auto flexray = NewFlexRay(80, 3, brelto::FlexRayMessage::Channel::AB, {0xF1, 0xF2}, 75);
	std::dynamic_pointer_cast<Frames::breltoFlexRayFrame>(flexray)->Message()->frameLength = std::nan("");
	std::dynamic_pointer_cast<Frames::breltoFlexRayFrame>(flexray)->Message()->tssLength = 1e300;
	{
		auto writer = Writer();
		writer->Append(withFcs);
		writer->Append(plain);
		writer->Append(flexray);
	}
	const auto file = ReadFile(temp / "out.qmb");
	ASSERT_EQ(file.size(), 10u + 64 + 10 + 64 + 3 + 64 + 2);
	EXPECT_EQ(file[10 + 4 + 2], 0x80);        // statusBits2 bit 23: check sequence appended
	EXPECT_EQ(file[10 + 4 + 3], 0x02 | 0x01); // bits 25 and 24: preemption, no padding
	EXPECT_EQ(file[10 + 64 + 10 + 4 + 2], 0); // no check sequence claimed
	auto buffer = Read(temp / "out.qmb");
	auto a = std::dynamic_pointer_cast<Frames::breltoEthernetFrame>(buffer->GetFrame(0));
	ASSERT_TRUE(a);
	EXPECT_EQ(a->Data().ToVector(), message->data);
	EXPECT_EQ(a->Message()->fcs, 0xCAFEF00Du);
	EXPECT_TRUE(a->IsPreemptionEnabled() && a->IsNoPadding());
	auto b = Frames::InterfaceCast<Frames::EthernetFrame>(buffer->GetFrame(1));
	EXPECT_EQ(b->Data().ToVector(), (std::vector<uint8_t>{9, 8, 7}));
	EXPECT_FALSE(b->IsFCSAvailable());
	auto c = Frames::InterfaceCast<Frames::FlexRayFrame>(buffer->GetFrame(2));
	EXPECT_EQ(c->Data().ToVector(), (std::vector<uint8_t>{0xF1, 0xF2}));
	EXPECT_EQ(c->GetChannel(), Frames::FlexRayChannel::AB);
	EXPECT_EQ(c->GetFrameLen(), 0.0); // lengths that are no count of 12.5 ns units
	EXPECT_EQ(c->GetTSSLen(), 0.0);
	EXPECT_EQ(Nanos(buffer->GetFrame(2)), 75);
}

// Round trips through writer and reader: a real Ethernet capture, the CAN logs of the shared test
// data, and FlexRay frames of every channel and CRC state; then the written file replays into one
// driver per network.
TEST_F(QMB, RoundTrips) {
	std::vector<std::shared_ptr<Frames::Frame>> written;
	auto add = [&](const std::shared_ptr<Frames::Buffer>& buffer) {
		for (uint64_t i = 0; i < buffer->NumberOfFrames(); ++i) {
			auto frame = Frames::InterfaceCast<Frames::Frame>(buffer->GetFrame(i));
			if (!frame)
				continue;
			auto can = Frames::InterfaceCast<Frames::CANFrame>(std::shared_ptr<Frames::NetworkEvent>(frame));
			if (can && !can->IsCANFD() && frame->Data().size() > 8)
				continue; // no QMB form
			written.push_back(frame);
		}
	};
	add(Open(Data("pcap_doip_uds/scapy__doip.pcap")));
	for (const auto& entry : std::filesystem::directory_iterator(Data("asc_blf")))
		if (entry.path().extension() == ".asc")
			add(Open(entry.path()));
	using C = brelto::FlexRayMessage::Channel;
	using S = brelto::FlexRayMessage::CRCStatus;
	int64_t t = 5000;
	for (auto channel : {C::A, C::B, C::AB}) {
		for (auto [header, crc] : {std::pair{S::OK, S::OK}, {S::Error, S::NoCRC}, {S::NoCRC, S::Error}}) {
			auto frame = NewFlexRay(channel == C::A ? 80 : 81, 17, channel, {1, 2, 3, 4, 5}, t += 12345);
			auto m = std::dynamic_pointer_cast<Frames::breltoFlexRayFrame>(frame)->Message();
			m->headerCRCStatus = header;
			m->crcStatus = crc;
			m->headerCRC = 0x5A5;
			m->frameCRC = 0xABCDEF;
			m->cycle = 63;
			// Lengths whose double quotient by 12.5 ns falls just below the whole number.
			m->tssLength = 13 * 1.25e-8;
			m->frameLength = 79 * 1.25e-8;
			m->sync = m->startup = m->dynamic = true;
			m->nullFrame = channel == C::B;
			written.push_back(frame);
		}
	}
	auto cas = NewFlexRay(80, 0, C::A, {}, t += 100);
	std::dynamic_pointer_cast<Frames::breltoFlexRayFrame>(cas)->Message()->symbol = brelto::FlexRayMessage::Symbol::CAS;
	written.push_back(cas);
	ASSERT_GT(written.size(), 1500u);

	auto writer = Writer("trip.qmb");
	for (const auto& frame : written)
		writer->Append(frame);
	writer.reset();
	auto buffer = Read(temp / "trip.qmb", 1000);
	ASSERT_EQ(buffer->NumberOfFrames(), written.size());

	std::map<std::string, std::shared_ptr<Frames::NetworkIdentifier>> networkOf; // written text → read back
	for (uint64_t i = 0; i < written.size(); ++i) {
		const auto& in = written[i];
		auto out = Frames::InterfaceCast<Frames::Frame>(buffer->GetFrame(i));
		ASSERT_TRUE(out) << i;
		EXPECT_EQ(out->Data().ToVector(), in->Data().ToVector()) << i;
		EXPECT_EQ(Nanos(out), in->Timestamp().NanosSince1Jan2007().count() / 25 * 25) << i;
		EXPECT_EQ(out->GetType(), in->GetType()) << i;
		const std::string text = in->GetNetwork() ? in->GetNetwork()->ToString() : "FlexRay";
		auto [known, fresh] = networkOf.emplace(text, out->GetNetwork());
		EXPECT_TRUE(known->second->Equals(*out->GetNetwork())) << i << " " << text;
		EXPECT_EQ(out->GetNetwork()->Type(), in->GetType()) << i;
		if (auto a = Frames::InterfaceCast<Frames::CANFrame>(in.get())) {
			auto b = Frames::InterfaceCast<Frames::CANFrame>(out.get());
			ASSERT_TRUE(b) << i;
			EXPECT_EQ(b->ArbID(), a->ArbID()) << i;
			EXPECT_EQ(b->IsExtended(), a->IsExtended()) << i;
			EXPECT_EQ(b->IsCANFD(), a->IsCANFD()) << i;
			EXPECT_EQ(b->BaudrateSwitch(), a->BaudrateSwitch()) << i;
			EXPECT_EQ(b->IsRemote(), a->IsRemote() && !a->IsCANFD()) << i;
			if (!a->IsCANFD()) {
				EXPECT_EQ(b->DLC(), a->Data().size()) << i;
			}
		} else if (auto a = Frames::InterfaceCast<Frames::EthernetFrame>(in.get())) {
			auto b = Frames::InterfaceCast<Frames::EthernetFrame>(out.get());
			ASSERT_TRUE(b) << i;
			EXPECT_EQ(b->IsFCSAvailable(), a->IsFCSAvailable()) << i;
			EXPECT_EQ(b->IsPreemptionEnabled(), a->IsPreemptionEnabled()) << i;
			EXPECT_EQ(b->IsNoPadding(), a->IsNoPadding()) << i;
			EXPECT_EQ(b->IsFrameTooShort(), a->IsFrameTooShort()) << i;
		} else {
			auto f = Frames::InterfaceCast<Frames::FlexRayFrame>(in.get());
			auto b = Frames::InterfaceCast<Frames::FlexRayFrame>(out.get());
			ASSERT_TRUE(f && b) << i;
			EXPECT_EQ(b->GetChannel(), f->GetChannel()) << i;
			EXPECT_EQ(b->GetHeaderCRCStatus(), f->GetHeaderCRCStatus()) << i;
			EXPECT_EQ(b->GetCRCStatus(), f->GetCRCStatus()) << i;
			EXPECT_EQ(b->GetHeaderCRC(), f->GetHeaderCRC()) << i;
			EXPECT_EQ(b->GetFrameCRC(), f->GetFrameCRC()) << i;
			EXPECT_EQ(b->GetSymbol(), f->GetSymbol()) << i;
			EXPECT_EQ(b->GetSlotID(), f->GetSymbol() == Frames::FlexRaySymbol::CAS ? 0x800 : f->GetSlotID()) << i;
			EXPECT_EQ(b->GetCycle(), f->GetCycle()) << i;
			EXPECT_DOUBLE_EQ(b->GetTSSLen(), f->GetTSSLen()) << i;
			EXPECT_DOUBLE_EQ(b->GetFrameLen(), f->GetFrameLen()) << i;
			EXPECT_EQ(b->GetIsNullFrame(), f->GetIsNullFrame()) << i;
			EXPECT_EQ(b->GetIsSyncFrame(), f->GetIsSyncFrame()) << i;
			EXPECT_EQ(b->GetIsStartupFrame(), f->GetIsStartupFrame()) << i;
			EXPECT_EQ(b->GetIsDynamicFrame(), f->GetIsDynamicFrame()) << i;
		}
	}
	// Distinct networks stay distinct.
	std::set<uint16_t> readBack;
	for (const auto& [text, network] : networkOf)
		readBack.insert(std::dynamic_pointer_cast<Frames::QMBNetworkIdentifier>(network)->NetworkId());
	EXPECT_EQ(readBack.size(), networkOf.size());

	// Replayed: every frame reaches the driver of its own network.
	auto scheduler = Runtime::Scheduler::New();
	scheduler->Initialize(app.get(), "Scheduler");
	scheduler->Realtime(false);
	auto source = module->NewSourceFromBuffer(Open(temp / "trip.qmb"));
	source->Initialize(app.get(), "trip.qmb BufferSource");
	source->Open()->Execute();
	auto drivers = source->AvailableDrivers();
	ASSERT_EQ(drivers.size(), buffer->Networks().size());
	std::vector<Core::CallbackHandle> handles;
	std::size_t delivered = 0, misdelivered = 0;
	for (const auto& driver : drivers) {
		auto own = driver->Identifier()->ToString();
		handles.push_back(driver->OnEvent().Add([&, own](const std::shared_ptr<Frames::NetworkEvent>& event) {
			if (!Frames::InterfaceCast<Frames::Frame>(event))
				return;
			++delivered;
			misdelivered += event->GetNetwork()->ToString() != own;
		}));
	}
	source->Loop(false);
	scheduler->AddComponent(source);
	source->Start()->Execute();
	scheduler->Ticker(source->MakeSchedulerTicker());
	scheduler->Start();
	for (int i = 0; i < 200000 && !source->Paused(); ++i)
		scheduler->WaitFor(std::chrono::nanoseconds(0));
	scheduler->Stop();
	handles.clear();
	EXPECT_EQ(delivered, written.size());
	EXPECT_EQ(misdelivered, 0u);
}

} // namespace
