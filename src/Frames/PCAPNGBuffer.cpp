#include "Frames/PCAPNGBuffer.h"

#include "Frames/CaptureFrames.h"
#include "Frames/CaptureInput.h"
#include "IO/Stream.h"

#include <limits>
#include <stdexcept>

namespace Frames {

namespace {

constexpr uint32_t interfaceDescriptionBlock = 1;
constexpr uint32_t enhancedPacketBlock = 6;
constexpr uint64_t nanosOf2007 = 1167609600ull * 1000000000ull;

[[noreturn]] void Malformed(const std::string& what, uint64_t offset) {
	throw std::runtime_error("Invalid PCAPNG file: " + what + " at offset " + std::to_string(offset));
}

// Nanoseconds since 2007 of a tick count, exactly: 0 before 2007, saturated past the range.
int64_t NanosSince2007(uint64_t ticks, uint64_t perSecond) {
	// Resolutions dividing a second into whole nanoseconds (the decimal ones) need no division.
	const unsigned __int128 nanos = 1000000000u % perSecond == 0
	                                    ? static_cast<unsigned __int128>(ticks) * (1000000000u / perSecond)
	                                    : static_cast<unsigned __int128>(ticks) * 1000000000u / perSecond;
	if (nanos < nanosOf2007)
		return 0;
	const unsigned __int128 since = nanos - nanosOf2007;
	return since > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
	                                                                                   : static_cast<int64_t>(since);
}

} // namespace

std::shared_ptr<StreamedBuffer::OpenTask> PCAPNGBuffer::Open(Core::Application* app, IO::Filesystem* filesystem,
                                                             std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<PCAPNGBuffer>(app, filesystem, path, chunkSize);
}

std::shared_ptr<StreamedBuffer::OpenTask> PCAPNGBuffer::Open(Core::Application* app, std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<PCAPNGBuffer>(app, path, chunkSize);
}

PCAPNGBuffer::PCAPNGBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string&, const std::string& fileName,
                           uint64_t chunkSize, Core::TaskInterface* task)
    : StreamedBuffer(chunkSize), stream(std::move(stream)), fileName(fileName) {
	if (task)
		task->SetStatus(fileName + ": Opening");
	this->stream->Seek(0, 0);
	input = std::make_unique<CaptureInput>(*this->stream);
	if (input->Remaining() < 4)
		throw std::runtime_error("Expected PCAPNG to start with Section Header Block");
	const uint8_t* type = input->Take(4);
	if (!(type[0] == 0x0A && type[1] == 0x0D && ((type[2] == 0x0D && type[3] == 0x0A) || (type[2] == 0x0A && type[3] == 0x0D))))
		throw std::runtime_error("Expected PCAPNG to start with Section Header Block");
	const uint8_t* fields = input->Take(8);
	const uint8_t* magic = fields + 4;
	const bool little = magic[0] == 0x4D && magic[1] == 0x3C && magic[2] == 0x2B && magic[3] == 0x1A;
	const bool big = magic[0] == 0x1A && magic[1] == 0x2B && magic[2] == 0x3C && magic[3] == 0x4D;
	if (!little && !big)
		throw std::runtime_error("Unknown byte-order magic");
	swapped = big;
	const uint32_t totalLength = Load32(fields, swapped);
	const uint16_t major = Load16(input->Take(4), swapped);
	if (major != 1)
		throw std::runtime_error("Unknown PCAPNG major version");
	input->Skip(8);
	if (totalLength < 28)
		throw std::runtime_error("Invalid Section Header Block Total Length");
	input->Require(totalLength - 24);
	input->Skip(totalLength - 24);
	firstBlock = input->Position();
	source = BufferFileSourceIdentifier::New(fileName);
	Prepare(task);
	if (task)
		task->SetProgress(1.0f);
}

PCAPNGBuffer::~PCAPNGBuffer() = default;

std::pair<uint32_t, uint32_t> PCAPNGBuffer::BlockHeader(uint32_t minimum) {
	const uint64_t at = input->Position();
	const uint8_t* header = input->Take(8);
	const uint32_t type = Load32(header, swapped);
	const uint32_t totalLength = Load32(header + 4, swapped);
	if (totalLength < std::max<uint32_t>(minimum, 12))
		Malformed("block of type " + std::to_string(type) + " with total length " + std::to_string(totalLength), at);
	input->Require(totalLength - 8);
	return {type, totalLength};
}

void PCAPNGBuffer::ReadInterface(uint64_t blockStart, uint32_t totalLength) {
	if (totalLength < 20)
		Malformed("Interface Description Block shorter than its fields", blockStart);
	input->Skip(8); // link type, reserved, snapshot length: every interface is an Ethernet network
	std::string name = "unknown";
	uint64_t perSecond = 1000000;
	uint32_t optionBytes = totalLength - 20;
	while (optionBytes > 0) {
		if (optionBytes < 4)
			Malformed("option list overrunning its block", blockStart);
		const uint8_t* option = input->Take(4);
		const uint16_t code = Load16(option, swapped);
		const uint16_t length = Load16(option + 2, swapped);
		const uint32_t padded = (uint32_t(length) + 3u) & ~3u;
		if (padded + 4 > optionBytes)
			Malformed("option list overrunning its block", blockStart);
		uint32_t read = 0;
		if (code == 2) {
			const uint8_t* value = input->Take(length);
			name.assign(reinterpret_cast<const char*>(value), length);
			read = length;
		} else if (code == 9 && length >= 1) {
			const uint8_t r = *input->Take(1);
			read = 1;
			const unsigned exponent = r & 0x7F;
			if (r & 0x80) {
				if (exponent >= 64)
					throw std::runtime_error("Picosecond or greater resolution not supported");
				perSecond = uint64_t(1) << exponent;
			} else {
				perSecond = 1;
				for (unsigned i = 0; i < exponent && perSecond <= 1000000000; ++i)
					perSecond *= 10;
			}
		}
		input->Skip(padded - read);
		optionBytes -= padded + 4;
	}
	input->Skip(4);
	if (perSecond > 1000000000)
		throw std::runtime_error("Picosecond or greater resolution not supported");
	interfaces.push_back(
	    std::make_shared<PCAPNGNetworkIdentifier>(source, static_cast<int32_t>(interfaces.size()), std::move(name)));
	ticksPerSecond.push_back(perSecond);
}

void PCAPNGBuffer::Prepare(Core::TaskInterface* task) {
	if (prepared)
		return;
	input->Seek(firstBlock);
	BeginBookmarking(firstBlock, input->Remaining(), task, fileName);
	while (!input->AtEnd()) {
		const uint64_t blockStart = input->Position();
		const auto [type, totalLength] = BlockHeader(12);
		if (type == interfaceDescriptionBlock) {
			ReadInterface(blockStart, totalLength);
			continue;
		}
		if (type == enhancedPacketBlock) {
			if (totalLength < 32)
				Malformed("Enhanced Packet Block shorter than its fields", blockStart);
			const uint32_t captured = Load32(input->Take(20) + 12, swapped);
			if (uint64_t(captured) + (4 - captured % 4) % 4 + 32 > totalLength)
				Malformed("Enhanced Packet Block whose data runs past its block", blockStart);
			input->Skip(totalLength - 28);
			CountRecord(input->Position(), task);
			continue;
		}
		input->Skip(totalLength - 8);
	}
	prepared = true;
	EndBookmarking(task);
}

std::vector<std::shared_ptr<NetworkEvent>> PCAPNGBuffer::ReadFrames(uint64_t chunk, uint64_t count) {
	CaptureArena::Builder arena;
	ChunkRecords records(*arena, *input, GetBookmark(chunk), ChunkEnd(chunk));
	const auto* heldSource = arena->Hold(source);
	std::vector<const std::shared_ptr<NetworkIdentifier>*> heldInterfaces(interfaces.size());
	std::vector<std::shared_ptr<NetworkEvent>> frames;
	frames.reserve(static_cast<std::size_t>(std::min<uint64_t>(count, ChunkSize())));
	while (frames.size() < count) {
		const uint64_t blockStart = records.Position();
		const uint8_t* header = records.Take(8);
		const uint32_t type = Load32(header, swapped);
		const uint32_t totalLength = Load32(header + 4, swapped);
		if (totalLength < 12)
			Malformed("block of type " + std::to_string(type) + " with total length " + std::to_string(totalLength), blockStart);
		if (type != enhancedPacketBlock) {
			records.Skip(totalLength - 8);
			continue;
		}
		if (totalLength < 32)
			Malformed("Enhanced Packet Block shorter than its fields", blockStart);
		const uint8_t* fields = records.Take(20);
		const uint32_t interface = Load32(fields, swapped);
		const uint64_t ticks = (uint64_t(Load32(fields + 4, swapped)) << 32) | Load32(fields + 8, swapped);
		const uint32_t captured = Load32(fields + 12, swapped);
		const uint32_t padding = (4 - captured % 4) % 4;
		if (uint64_t(captured) + padding + 32 > totalLength)
			Malformed("Enhanced Packet Block whose data runs past its block", blockStart);
		const uint64_t perSecond = ticksPerSecond.at(interface);
		auto& network = heldInterfaces.at(interface);
		if (!network)
			network = arena->Hold(interfaces[interface]);
		const uint8_t* bytes = records.Take(captured);
		frames.push_back(arena->Make<CapturedEthernetFrame>(
		    bytes, captured, Runtime::Timestamp(std::chrono::nanoseconds(NanosSince2007(ticks, perSecond))), heldSource, network));
		records.Skip(padding + (totalLength - captured - padding - 28));
	}
	return frames;
}

} // namespace Frames
