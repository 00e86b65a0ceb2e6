#include "Frames/QMBBuffer.h"

#include "Communication/QMDB.h"
#include "Core/Logger.h"
#include "Frames/BuiltinEntries.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/CaptureFrames.h"
#include "Frames/CaptureInput.h"
#include "Frames/QMBRecord.h"
#include "Frames/breltoFrames.h"
#include "IO/Stream.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

std::shared_ptr<Core::Task<std::shared_ptr<Frames::Buffer>>> Frames::Builtin::OpenQMBBuffer(Core::Application* app,
                                                                                          std::string_view path,
                                                                                          uint64_t chunkSize) {
	return QMBBuffer::Open(app, path, chunkSize);
}

namespace Frames {

namespace {

constexpr uint32_t edpMarkerSize = 12;
constexpr char edpMarker[edpMarkerSize] = {'E', 'D', 'P', '_', 'S', 'E', 'C', 'T', 'I', 'O', 'N', '\0'};

// The most extra data a record of each bus may bring; more is a damaged or hostile record.
constexpr uint32_t canFdExtraLimit = 64;
constexpr uint32_t flexRayExtraLimit = 254;
constexpr uint32_t ethernetExtraLimit = 64 * 1024;

uint32_t Read32(IO::SeekableInputStream& stream) {
	uint8_t bytes[4];
	stream.Read(bytes, 4);
	return Load32(bytes, false);
}

// How much extra data the decoder of the record reads: 0 when it takes none (classic CAN, error
// counts, unknown protocols), else the bus's limit.
uint32_t ExtraDataLimit(const QMBRecord& record) noexcept {
	if (record.IsErrorCounts())
		return 0;
	if (record.IsCANFamily())
		return record.IsCANFD() ? canFdExtraLimit : 0;
	if (record.protocol == QMBRecord::Ethernet)
		return ethernetExtraLimit;
	if (record.protocol == QMBRecord::FlexRay)
		return flexRayExtraLimit;
	return 0;
}

const char* BusOf(const QMBRecord& record) noexcept {
	return record.protocol == QMBRecord::Ethernet ? "an Ethernet" : record.protocol == QMBRecord::FlexRay ? "a FlexRay" : "a CAN FD";
}

// The reason to drop a record whose extra data exceeds its bus's limit, or "" when it fits.
std::string OversizedExtraData(const QMBRecord& record, uint64_t length, uint32_t limit) {
	if (length <= limit)
		return {};
	return "Extra data of " + std::to_string(length) + " bytes exceeds the " + std::to_string(limit) + " bytes of " +
	       BusOf(record) + " frame";
}

void LogDropped(const std::string& reason) {
	Core::Log("QMBBuffer").w() << "Message dropped: " << reason;
}

} // namespace

bool QMBNetworkIdentifier::Equals(const Identifier& rhs) const {
	auto* other = dynamic_cast<const QMBNetworkIdentifier*>(&rhs);
	return other && other->networkId == networkId && other->fileName == fileName;
}

FrameType QMBNetworkIdentifier::Type() const {
	return FrameTypeFromNetworkType(brelto::Network::GetTypeOfNetID(networkId, true));
}

std::string QMBNetworkIdentifier::Description() const {
	auto index = Communication::QMDB::GetTolvanmark3NetworkFromNetid(networkId);
	if (!index)
		return {};
	auto names = Communication::QMDB::GetTolvanmark3DefaultNetworkNames(*index);
	return names && !names->empty() ? names->front() : std::string();
}

QMBEDPSection::QMBEDPSection(std::shared_ptr<IO::SeekableInputStream> input, const std::string& fileName,
                             Core::TaskInterface* task) {
	const uint64_t start = input->Position();
	const uint32_t sectionLength = Read32(*input);
	if (sectionLength >= edpMarkerSize && input->AvailableBytes() >= edpMarkerSize) {
		char marker[edpMarkerSize];
		input->Read(reinterpret_cast<uint8_t*>(marker), edpMarkerSize);
		if (std::memcmp(marker, edpMarker, edpMarkerSize) == 0) {
			if (task) {
				task->SetStatus(fileName + ": Parsing variable length data section");
				task->SetProgress(0.0f);
			}
			const uint32_t total = sectionLength - edpMarkerSize;
			if (input->AvailableBytes() < total)
				throw std::runtime_error(fileName + ": the variable length data section runs past the end of the file");
			CaptureInput entries(*input);
			uint64_t remaining = total;
			while (remaining != 0) {
				if (remaining < 4)
					throw std::runtime_error(fileName + ": damaged variable length data section: its entries do not end at its length");
				entryOffsets.push_back(entries.Position());
				const uint32_t entryLength = Load32(entries.Take(4), false);
				if (uint64_t(entryLength) > remaining - 4)
					throw std::runtime_error(fileName + ": damaged variable length data section: its entries do not end at its length");
				entries.Skip(entryLength);
				remaining -= uint64_t(entryLength) + 4;
				if (task && (entryOffsets.size() % 1000) == 0)
					task->SetProgress(1.0f - static_cast<float>(remaining) / static_cast<float>(total));
			}
			input->Seek(static_cast<int64_t>(entries.Position()), 0);
			stream = std::move(input);
			return;
		}
	}
	input->Seek(static_cast<int64_t>(start), 0);
}

// What differs between QMB versions: preparation and reading of chunks; and, shared, the
// decoding of one record into an event.
class QMBBufferImplBase {
public:
	QMBBufferImplBase(QMBBuffer& owner, std::shared_ptr<IO::FileInputStream> stream, std::shared_ptr<SourceIdentifier> source,
	                  std::string fileName)
	    : owner(owner), stream(std::move(stream)), sourceIdentifier(std::move(source)), fileName(std::move(fileName)),
	      dataStart(this->stream->Position()), input(*this->stream) {}
	virtual ~QMBBufferImplBase() = default;

	virtual void Prepare(Core::TaskInterface* task) = 0;
	virtual std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) = 0;

	std::vector<std::shared_ptr<NetworkIdentifier>> Networks() const {
		return std::vector<std::shared_ptr<NetworkIdentifier>>(networks.begin(), networks.end());
	}
	bool IsPrepared() const noexcept { return prepared; }

protected:
	// The frames model's event of one record, or a throw naming why it cannot be decoded. `extra`
	// holds the record's extra data when the decoder uses it (ExtraDataLimit), else nothing.
	std::shared_ptr<NetworkEvent> DecodeRecord(const QMBRecord& record, std::vector<uint8_t>&& extra);
	// The identifier of a network id, one object per id for every frame of the buffer.
	const std::shared_ptr<NetworkIdentifier>& NetworkIdentifierFor(uint16_t networkId);

	// Appends the network identifiers of the ids marked in `seen`, ascending.
	void AddNetworks(const std::vector<bool>& seen) {
		for (std::size_t id = 0; id < seen.size(); ++id)
			if (seen[id])
				networks.push_back(std::make_shared<QMBNetworkIdentifier>(fileName, static_cast<uint16_t>(id)));
	}
	// Decodes the record into the vector, or logs the drop and appends an empty entry.
	void Append(std::vector<std::shared_ptr<NetworkEvent>>& events, const QMBRecord& record, std::vector<uint8_t>&& extra) {
		try {
			events.push_back(DecodeRecord(record, std::move(extra)));
		} catch (const std::exception& e) {
			LogDropped(e.what());
			events.emplace_back();
		}
	}

	// A new object in shared ownership: in the arena of the chunk being read when there is one
	// (its memory goes back once the chunk's last event and message are gone), else on its own.
	template <typename T, typename... Args>
	std::shared_ptr<T> Make(Args&&... args) {
		return arena ? arena->Make<T>(std::forward<Args>(args)...) : std::make_shared<T>(std::forward<Args>(args)...);
	}
	// Decodes a chunk's records into the arena of `builder` while `read` runs.
	template <typename F>
	auto InArena(CaptureArena::Builder& builder, F&& read) {
		arena = &*builder;
		struct Reset {
			CaptureArena*& arena;
			~Reset() { arena = nullptr; }
		} reset{arena};
		return read();
	}

	// The owner's bookkeeping (StreamedBuffer), for the version-specific classes.
	uint64_t& FrameCount() noexcept { return owner.frameCount; }
	uint64_t ChunkSize() const noexcept { return owner.ChunkSize(); }
	void AddBookmark(uint64_t offset) { owner.AddBookmark(offset); }
	uint64_t GetBookmark(uint64_t chunk) const { return owner.GetBookmark(chunk); }
	void UpdateChunkCounts() { owner.UpdateChunkCounts(); }
	void BeginBookmarking(uint64_t first, uint64_t total, Core::TaskInterface* task) {
		owner.BeginBookmarking(first, total, task, fileName);
	}
	void CountRecord(uint64_t end, Core::TaskInterface* task) { owner.CountRecord(end, task); }
	void EndBookmarking(Core::TaskInterface* task) { owner.EndBookmarking(task); }

	QMBBuffer& owner;
	std::shared_ptr<IO::FileInputStream> stream;
	std::shared_ptr<SourceIdentifier> sourceIdentifier;
	std::string fileName;
	const uint64_t dataStart; // just after the file header
	CaptureInput input;       // the records
	std::vector<std::shared_ptr<QMBNetworkIdentifier>> networks;
	std::unordered_map<uint16_t, std::shared_ptr<NetworkIdentifier>> identifiersById;
	bool prepared = false;

private:
	CaptureArena* arena = nullptr;
	uint16_t lastId = 0;
	const std::shared_ptr<NetworkIdentifier>* lastIdentifier = nullptr;
};

const std::shared_ptr<NetworkIdentifier>& QMBBufferImplBase::NetworkIdentifierFor(uint16_t networkId) {
	if (lastIdentifier && lastId == networkId)
		return *lastIdentifier;
	auto& entry = identifiersById[networkId];
	if (!entry)
		entry = std::make_shared<QMBNetworkIdentifier>(fileName, networkId);
	lastId = networkId;
	lastIdentifier = &entry; // unordered_map entries stay where they are
	return entry;
}

std::shared_ptr<NetworkEvent> QMBBufferImplBase::DecodeRecord(const QMBRecord& record, std::vector<uint8_t>&& extra) {
	const uint64_t timestamp = record.Timestamp();
	const auto& network = NetworkIdentifierFor(record.networkId);
	const bool hasExtra = record.HasExtraData();
	auto inlineBytes = [&](std::vector<uint8_t>& data) {
		const uint8_t length = std::min<uint8_t>(record.dataLength, 8);
		data.assign(record.InlineData(), record.InlineData() + length);
	};

	switch (record.protocol) {
	case QMBRecord::CAN:
	case QMBRecord::CANFD: {
		if (record.IsErrorCounts())
			return CANErrorCountsEvent::New(Runtime::Timestamp(std::chrono::nanoseconds(static_cast<int64_t>(timestamp))),
			                                sourceIdentifier, network, record.TransmitErrorCount(),
			                                record.ReceiveErrorCount(), record.BusOff());
		auto message = Make<brelto::CANMessage>();
		message->timestamp = timestamp;
		message->network = brelto::Network(record.networkId, true);
		message->arbID = record.ArbId();
		message->isExtended = record.statusBits & QMBRecord::extendedBit;
		if (!record.IsCANFD()) {
			inlineBytes(message->data);
			message->isRemote = record.statusBits & QMBRecord::remoteBit;
			message->wireDLC = std::min<uint8_t>(record.dataLength, 15);
		} else {
			message->isCANFD = true;
			message->baudrateSwitch = record.CanFdFlags() & QMBRecord::bitRateSwitchFlag;
			message->wireDLC = QMBRecord::CANFDDLCOfLength(record.dataLength);
			if (hasExtra)
				message->data = std::move(extra);
			else
				inlineBytes(message->data);
		}
		return Make<breltoCANFrame>(std::move(message), sourceIdentifier, network);
	}
	case QMBRecord::Ethernet: {
		auto message = Make<brelto::EthernetMessage>();
		message->timestamp = timestamp;
		message->network = brelto::Network(record.networkId, true);
		if (record.statusBits2 & QMBRecord::fcsAppendedBit) {
			if (extra.size() >= 4) {
				message->fcs = Load32(extra.data() + extra.size() - 4, false);
				extra.resize(extra.size() - 4);
				message->data = std::move(extra);
			}
		} else {
			message->data = std::move(extra);
		}
		if (record.statusBits2 & QMBRecord::preemptionOrNoFrameCrcBit)
			message->preemptionFlags = 0;
		message->shortFrame = record.statusBits2 & QMBRecord::frameTooShortBit;
		message->suppressPadding = record.statusBits2 & QMBRecord::noPaddingBit;
		return Make<breltoEthernetFrame>(std::move(message), sourceIdentifier, network);
	}
	case QMBRecord::FlexRay: {
		using M = brelto::FlexRayMessage;
		auto message = Make<M>();
		message->timestamp = timestamp;
		message->network = brelto::Network(record.networkId, true);
		message->data = std::move(extra);
		const uint16_t slot = record.SlotField() & 0x0FFF;
		message->slotid = slot;
		message->symbol = slot == QMBRecord::casSymbolSlot      ? M::Symbol::CAS
		                  : slot == QMBRecord::wakeupSymbolSlot ? M::Symbol::Wakeup
		                                                        : M::Symbol::None;
		message->tssLength = record.TssLength() * 1.25e-8;
		message->frameLength = record.FrameLength() * 1.25e-8;
		message->headerCRCStatus = (record.statusBits & QMBRecord::headerCrcErrorBit)  ? M::CRCStatus::Error
		                           : (record.statusBits2 & QMBRecord::noHeaderCrcBit) ? M::CRCStatus::NoCRC
		                                                                               : M::CRCStatus::OK;
		message->headerCRC = record.HeaderCrc();
		message->crcStatus = (record.statusBits & QMBRecord::frameCrcErrorBit)                 ? M::CRCStatus::Error
		                     : (record.statusBits2 & QMBRecord::preemptionOrNoFrameCrcBit) ? M::CRCStatus::NoCRC
		                                                                                    : M::CRCStatus::OK;
		message->frameCRC = record.FrameCrc();
		const uint8_t cycleChannel = record.CycleChannel();
		// Bit 7 is channel B; bit 6, channel A, matters only beside bit 7 (both channels).
		message->channel = !(cycleChannel & 0x80) ? M::Channel::A : (cycleChannel & 0x40) ? M::Channel::AB : M::Channel::B;
		message->cycle = cycleChannel & 0x3F;
		const uint8_t indicators = record.FrameIndicators();
		message->startup = indicators & 0x01;
		message->sync = indicators & 0x02;
		message->nullFrame = !(indicators & 0x04);
		message->payloadPreamble = indicators & 0x08;
		message->reservedBit = indicators & 0x10;
		message->dynamic = indicators & 0x20;
		return Make<breltoFlexRayFrame>(std::move(message), sourceIdentifier, network);
	}
	default:
		throw std::runtime_error("Unknown QMB protocol " + std::to_string(record.protocol));
	}
}

namespace {

// Versions 0x101, 0x102 and 0x103: a fixed number of records, bookmarked arithmetically; extra
// data in the EDP section (none in 0x102).
class QMBBufferImpl101102103 final : public QMBBufferImplBase {
public:
	QMBBufferImpl101102103(QMBBuffer& owner, std::shared_ptr<IO::FileInputStream> stream,
	                       std::shared_ptr<SourceIdentifier> source, std::string fileName, uint32_t version)
	    : QMBBufferImplBase(owner, std::move(stream), std::move(source), std::move(fileName)), version(version),
	      entries(*this->stream) {}

	void Prepare(Core::TaskInterface* task) override;
	std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) override;

private:
	std::vector<std::shared_ptr<NetworkEvent>> ReadChunk(uint64_t chunk, uint64_t count);
	void ScanNetworks(Core::TaskInterface* task);
	// The extra data of entry `number` (1-based) for the record at `index`, or a throw: a number
	// past the entries fails the chunk (std::out_of_range); an entry above the record's limit, or
	// one another record took already, drops the record.
	std::vector<uint8_t> ReadEntry(const QMBRecord& record, uint64_t index);

	const uint32_t version;
	uint64_t recordsStart = 0;
	std::shared_ptr<QMBEDPSection> edpSection;
	// The record each EDP entry was handed to, so one entry is never read for two records.
	std::vector<uint64_t> entryOwners;
	std::vector<uint8_t> recordScratch;
	CaptureInput entries;
};

void QMBBufferImpl101102103::Prepare(Core::TaskInterface* task) {
	if (prepared)
		return;
	stream->Seek(static_cast<int64_t>(dataStart), 0);
	if (version == 0x102) {
		FrameCount() = stream->AvailableBytes() / QMBRecord::size;
	} else {
		edpSection = std::make_shared<QMBEDPSection>(stream, fileName, task);
		if (!edpSection->HasSection()) {
			const uint32_t sectionLength = Read32(*stream);
			stream->Seek(sectionLength, 1);
		}
		const uint32_t skipLength = Read32(*stream);
		stream->Seek(skipLength, 1);
		const uint32_t recordBytes = Read32(*stream);
		FrameCount() = recordBytes / QMBRecord::size;
		uint8_t ignored[12];
		stream->Read(ignored, sizeof ignored);
		entryOwners.assign(edpSection->EntryOffsets().size(), std::numeric_limits<uint64_t>::max());
	}
	recordsStart = stream->Position();
	ScanNetworks(task);
	for (uint64_t n = FrameCount(), offset = recordsStart; n != 0;) {
		AddBookmark(offset);
		const uint64_t m = std::min(n, ChunkSize());
		n -= m;
		offset += m * QMBRecord::size;
	}
	UpdateChunkCounts();
	prepared = true;
}

void QMBBufferImpl101102103::ScanNetworks(Core::TaskInterface* task) {
	if (task) {
		task->SetStatus(fileName + ": Scanning for networks");
		task->SetProgress(0.0f);
	}
	std::vector<bool> seen(0x10000);
	input.Seek(recordsStart);
	const uint64_t total = FrameCount();
	input.Require(total * QMBRecord::size);
	for (uint64_t r = 0; r < total; ++r) {
		const uint8_t* bytes = input.Take(QMBRecord::size);
		seen[bytes[26] | (bytes[33] << 8)] = true;
		if (task && (r + 1) % 1000 == 0)
			task->SetProgress(1.0f - static_cast<float>(total - r - 1) / static_cast<float>(total));
	}
	AddNetworks(seen);
	if (task)
		task->SetProgress(1.0f);
}

std::vector<uint8_t> QMBBufferImpl101102103::ReadEntry(const QMBRecord& record, uint64_t index) {
	static const std::vector<uint64_t> none;
	const auto& offsets = edpSection ? edpSection->EntryOffsets() : none;
	const uint64_t entry = uint64_t(record.extraData) - 1;
	if (entry >= offsets.size())
		throw std::out_of_range(fileName + ": record " + std::to_string(index) + " names extra data entry " +
		                        std::to_string(record.extraData) + " of " + std::to_string(offsets.size()));
	const uint32_t limit = ExtraDataLimit(record);
	if (limit == 0)
		return {};
	entries.Seek(offsets[entry]);
	const uint32_t length = Load32(entries.Take(4), false);
	if (auto reason = OversizedExtraData(record, length, limit); !reason.empty())
		throw std::runtime_error(reason);
	uint64_t& holder = entryOwners[entry];
	if (holder != index && holder != std::numeric_limits<uint64_t>::max())
		throw std::runtime_error("Extra data entry " + std::to_string(record.extraData) + " already belongs to record " +
		                         std::to_string(holder));
	holder = index;
	std::vector<uint8_t> bytes(length);
	entries.ReadInto(bytes.data(), length);
	return bytes;
}

std::vector<std::shared_ptr<NetworkEvent>> QMBBufferImpl101102103::ReadFrames(uint64_t chunk, uint64_t count) {
	CaptureArena::Builder builder;
	return InArena(builder, [&] { return ReadChunk(chunk, count); });
}

std::vector<std::shared_ptr<NetworkEvent>> QMBBufferImpl101102103::ReadChunk(uint64_t chunk, uint64_t count) {
	input.Seek(GetBookmark(chunk));
	recordScratch.resize(static_cast<std::size_t>(count * QMBRecord::size));
	input.ReadInto(recordScratch.data(), recordScratch.size());
	std::vector<std::shared_ptr<NetworkEvent>> events;
	events.reserve(static_cast<std::size_t>(count));
	const uint64_t first = chunk * ChunkSize();
	for (uint64_t i = 0; i < count; ++i) {
		const QMBRecord record = QMBRecord::Parse(recordScratch.data() + i * QMBRecord::size);
		std::vector<uint8_t> extra;
		if (record.HasExtraData()) {
			try {
				extra = ReadEntry(record, first + i);
			} catch (const std::out_of_range&) {
				throw;
			} catch (const std::exception& e) {
				LogDropped(e.what());
				events.emplace_back();
				continue;
			}
		}
		Append(events, record, std::move(extra));
	}
	return events;
}

// Version 0x104: records up to the end of the file, each followed by its extra data; bookmarked
// by a walk over the file.
class QMBBufferImpl104 final : public QMBBufferImplBase {
public:
	using QMBBufferImplBase::QMBBufferImplBase;

	void Prepare(Core::TaskInterface* task) override;
	std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) override;

private:
	std::vector<std::shared_ptr<NetworkEvent>> ReadChunk(uint64_t chunk, uint64_t count);
};

void QMBBufferImpl104::Prepare(Core::TaskInterface* task) {
	if (prepared)
		return;
	input.Seek(dataStart);
	BeginBookmarking(dataStart, input.Remaining(), task);
	std::vector<bool> seen(0x10000);
	while (!input.AtEnd()) {
		const uint8_t* bytes = input.Take(QMBRecord::size);
		seen[bytes[26] | (bytes[33] << 8)] = true;
		uint32_t extraData;
		std::memcpy(&extraData, bytes + 56, 4);
		if (bytes[30] != 0 && extraData != 0) {
			input.Require(extraData);
			input.Skip(extraData);
		}
		CountRecord(input.Position(), task);
	}
	AddNetworks(seen);
	EndBookmarking(task);
	prepared = true;
}

std::vector<std::shared_ptr<NetworkEvent>> QMBBufferImpl104::ReadFrames(uint64_t chunk, uint64_t count) {
	CaptureArena::Builder builder;
	return InArena(builder, [&] { return ReadChunk(chunk, count); });
}

std::vector<std::shared_ptr<NetworkEvent>> QMBBufferImpl104::ReadChunk(uint64_t chunk, uint64_t count) {
	input.Seek(GetBookmark(chunk));
	std::vector<std::shared_ptr<NetworkEvent>> events;
	events.reserve(static_cast<std::size_t>(count));
	for (uint64_t i = 0; i < count; ++i) {
		const QMBRecord record = QMBRecord::Parse(input.Take(QMBRecord::size));
		std::vector<uint8_t> extra;
		if (record.HasExtraData()) {
			const uint32_t limit = ExtraDataLimit(record);
			if (limit == 0) {
				input.Skip(record.extraData);
			} else if (auto reason = OversizedExtraData(record, record.extraData, limit); !reason.empty()) {
				input.Skip(record.extraData);
				LogDropped(reason);
				events.emplace_back();
				continue;
			} else {
				extra.resize(record.extraData);
				input.ReadInto(extra.data(), record.extraData);
			}
		}
		Append(events, record, std::move(extra));
	}
	return events;
}

} // namespace

std::shared_ptr<StreamedBuffer::OpenTask> QMBBuffer::Open(Core::Application* app, IO::Filesystem* filesystem,
                                                          std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<QMBBuffer>(app, filesystem, path, chunkSize);
}

std::shared_ptr<StreamedBuffer::OpenTask> QMBBuffer::Open(Core::Application* app, std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<QMBBuffer>(app, path, chunkSize);
}

QMBBuffer::QMBBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string& path, const std::string& fileName,
                     uint64_t chunkSize, Core::TaskInterface* task)
    : StreamedBuffer(chunkSize), path(path), fileName(fileName) {
	if (task)
		task->SetStatus(fileName + ": Opening");
	stream->Seek(0, 0);
	uint8_t header[qmbHeaderSize];
	stream->Read(header, 6);
	if (std::memcmp(header, qmbMagic, sizeof qmbMagic) != 0)
		throw std::runtime_error("File does not have QMB file ID");
	stream->Read(header + 6, 4);
	const uint32_t version = Load32(header + 6, false);
	sourceIdentifier = BufferFileSourceIdentifier::New(fileName);
	if (version >= 0x101 && version <= 0x103)
		impl = std::make_unique<QMBBufferImpl101102103>(*this, std::move(stream), sourceIdentifier, fileName, version);
	else if (version == 0x104)
		impl = std::make_unique<QMBBufferImpl104>(*this, std::move(stream), sourceIdentifier, fileName);
	else
		throw std::runtime_error("Invalid QMB version");
	if (!impl->IsPrepared())
		impl->Prepare(task);
	if (task)
		task->SetProgress(1.0f);
}

QMBBuffer::~QMBBuffer() = default;

std::vector<std::shared_ptr<NetworkIdentifier>> QMBBuffer::Networks() {
	return impl->Networks();
}

bool QMBBuffer::IsPrepared() {
	return impl->IsPrepared();
}

void QMBBuffer::Prepare(Core::TaskInterface* task) {
	impl->Prepare(task);
}

std::vector<std::shared_ptr<NetworkEvent>> QMBBuffer::ReadFrames(uint64_t chunk, uint64_t count) {
	return impl->ReadFrames(chunk, count);
}

} // namespace Frames
