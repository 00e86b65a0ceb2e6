#include "Frames/PCAPBuffer.h"

#include "Frames/CaptureFrames.h"
#include "Frames/CaptureInput.h"
#include "IO/Stream.h"

#include <stdexcept>

namespace Frames {

namespace {

constexpr uint32_t unixSecondsOf2007 = 1167609600;

} // namespace

std::shared_ptr<StreamedBuffer::OpenTask> PCAPBuffer::Open(Core::Application* app, IO::Filesystem* filesystem,
                                                           std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<PCAPBuffer>(app, filesystem, path, chunkSize);
}

std::shared_ptr<StreamedBuffer::OpenTask> PCAPBuffer::Open(Core::Application* app, std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<PCAPBuffer>(app, path, chunkSize);
}

PCAPBuffer::PCAPBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string&, const std::string& fileName,
                       uint64_t chunkSize, Core::TaskInterface* task)
    : StreamedBuffer(chunkSize), stream(std::move(stream)), fileName(fileName) {
	if (task)
		task->SetStatus(fileName + ": Opening");
	this->stream->Seek(0, 0);
	input = std::make_unique<CaptureInput>(*this->stream);
	std::memcpy(header.data(), input->Take(headerSize), headerSize);
	const uint32_t magic = Load32(header.data(), false);
	swapped = magic == 0xD4C3B2A1 || magic == 0x4D3CB2A1;
	nanosecondResolution = magic == 0xA1B23C4D || magic == 0x4D3CB2A1;
	const uint32_t linkType = Load32(header.data() + 20, swapped);
	if (swapped) {
		const uint32_t snapshotLength = Load32(header.data() + 16, true);
		std::memcpy(header.data() + 16, &snapshotLength, 4);
		std::memcpy(header.data() + 20, &linkType, 4);
	}
	if (linkType != 1)
		throw std::runtime_error("Only Ethernet PCAP files are supported");
	source = BufferFileSourceIdentifier::New(fileName);
	network = std::make_shared<PCAPNetworkIdentifier>(source);
	Prepare(task);
	if (task)
		task->SetProgress(1.0f);
}

PCAPBuffer::~PCAPBuffer() = default;

void PCAPBuffer::Prepare(Core::TaskInterface* task) {
	if (prepared)
		return;
	input->Seek(headerSize);
	BeginBookmarking(headerSize, input->Remaining(), task, fileName);
	while (!input->AtEnd()) {
		const uint32_t captured = Load32(input->Take(16) + 8, swapped);
		input->Require(captured);
		input->Skip(captured);
		CountRecord(input->Position(), task);
	}
	prepared = true;
	EndBookmarking(task);
}

std::vector<std::shared_ptr<NetworkEvent>> PCAPBuffer::ReadFrames(uint64_t chunk, uint64_t count) {
	CaptureArena::Builder arena;
	ChunkRecords records(*arena, *input, GetBookmark(chunk), ChunkEnd(chunk));
	const auto* heldSource = arena->Hold(source);
	const auto* heldNetwork = arena->Hold(network);
	std::vector<std::shared_ptr<NetworkEvent>> frames;
	frames.reserve(static_cast<std::size_t>(std::min<uint64_t>(count, ChunkSize())));
	for (uint64_t i = 0; i < count; ++i) {
		const uint8_t* record = records.Take(16);
		const uint32_t seconds = Load32(record, swapped);
		const uint32_t fraction = Load32(record + 4, swapped);
		const uint32_t captured = Load32(record + 8, swapped);
		int64_t nanos = seconds < unixSecondsOf2007 ? 0 : int64_t(seconds - unixSecondsOf2007) * 1000000000;
		nanos += nanosecondResolution ? int64_t(fraction) : int64_t(fraction) * 1000;
		const uint8_t* bytes = records.Take(captured);
		frames.push_back(arena->Make<CapturedEthernetFrame>(bytes, captured, Runtime::Timestamp(std::chrono::nanoseconds(nanos)),
		                                                    heldSource, heldNetwork));
	}
	return frames;
}

} // namespace Frames
