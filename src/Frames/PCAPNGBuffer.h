#pragma once

#include "Frames/StreamedBuffer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace IO {
class FileInputStream;
}

namespace Frames {

// One interface of a pcapng file: "<source> interface <name>". Equal to an identifier of the
// very same source object with the same interface index (names are not compared). Immutable;
// any thread.
class PCAPNGNetworkIdentifier final : public NetworkIdentifier {
public:
	PCAPNGNetworkIdentifier(std::shared_ptr<SourceIdentifier> source, int32_t index, std::string name)
	    : source(std::move(source)), index(index), name(std::move(name)) {}

	std::string ToString() const override { return (source ? source->ToString() : std::string()) + " interface " + name; }
	bool Equals(const Identifier& rhs) const override {
		auto* other = dynamic_cast<const PCAPNGNetworkIdentifier*>(&rhs);
		return other && other->source == source && other->index == index;
	}
	FrameType Type() const override { return FrameType::Ethernet; }
	std::string Description() const override { return name; }

private:
	const std::shared_ptr<SourceIdentifier> source;
	const int32_t index;
	const std::string name;
};

// A pcapng file as a buffer of BasicEthernetFrames, one per Enhanced Packet Block; each
// Interface Description Block is one network with its own timestamp resolution (ticks become
// nanoseconds exactly). Other blocks are skipped. The byte order of the first Section Header
// Block holds for the whole file; interfaces are numbered from the start of the file. Blocks
// shorter than their fields, option lists overrunning their block and packets running past
// their block are refused with an error naming the block's offset. Made prepared by its open
// task; locking as StreamedBuffer.
class PCAPNGBuffer final : public StreamedBuffer {
public:
	static std::shared_ptr<OpenTask> Open(Core::Application* app, IO::Filesystem* filesystem, std::string_view path,
	                                      uint64_t chunkSize);
	static std::shared_ptr<OpenTask> Open(Core::Application* app, std::string_view path, uint64_t chunkSize);

	PCAPNGBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string& path, const std::string& fileName,
	             uint64_t chunkSize, Core::TaskInterface* task);
	~PCAPNGBuffer() override;

	std::shared_ptr<SourceIdentifier> Identifer() override { return source; }
	std::vector<std::shared_ptr<NetworkIdentifier>> Networks() override { return interfaces; }
	bool IsPrepared() override { return prepared; }
	void Prepare(Core::TaskInterface* task) override;
	std::string TypeString() override { return "PCAPNG"; }
	std::string FileName() override { return fileName; }

protected:
	std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) override;

private:
	// Reads the block type and total length at the position and checks the length.
	std::pair<uint32_t, uint32_t> BlockHeader(uint32_t minimum);
	void ReadInterface(uint64_t blockStart, uint32_t totalLength);

	std::shared_ptr<IO::FileInputStream> stream;
	std::unique_ptr<class CaptureInput> input;
	std::shared_ptr<SourceIdentifier> source;
	std::vector<std::shared_ptr<NetworkIdentifier>> interfaces;
	std::vector<uint64_t> ticksPerSecond;
	bool swapped = false;
	bool prepared = false;
	uint64_t firstBlock = 0;
	std::string fileName;
};

} // namespace Frames
