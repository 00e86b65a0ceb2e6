#pragma once

#include "Frames/StreamedBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace IO {
class FileInputStream;
}

namespace Frames {

// The one Ethernet network of a packet capture, named after its source: "<source> Ethernet".
// Equal only to an identifier of the very same source object (two buffers of one file name
// differ). Immutable; any thread.
class PCAPNetworkIdentifier final : public NetworkIdentifier {
public:
	explicit PCAPNetworkIdentifier(std::shared_ptr<SourceIdentifier> source) : source(std::move(source)) {}

	std::string ToString() const override { return (source ? source->ToString() : std::string()) + " Ethernet"; }
	bool Equals(const Identifier& rhs) const override {
		auto* other = dynamic_cast<const PCAPNetworkIdentifier*>(&rhs);
		return other && other->source == source;
	}
	FrameType Type() const override { return FrameType::Ethernet; }
	std::string Description() const override { return "Ethernet"; }

private:
	const std::shared_ptr<SourceIdentifier> source;
};

// A classic packet-capture file (24-byte global header; records of a 16-byte header and the
// captured bytes; either byte order, micro- or nanosecond fractions) of an Ethernet link as a
// buffer of BasicEthernetFrames, one per record, stamped in nanoseconds since 2007 (earlier
// seconds count as 0). Made prepared by its open task; locking as StreamedBuffer.
class PCAPBuffer final : public StreamedBuffer {
public:
	static std::shared_ptr<OpenTask> Open(Core::Application* app, IO::Filesystem* filesystem, std::string_view path,
	                                      uint64_t chunkSize);
	static std::shared_ptr<OpenTask> Open(Core::Application* app, std::string_view path, uint64_t chunkSize);

	// Reads and checks the header and prepares the buffer; throws on a bad header or a record
	// cut short.
	PCAPBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string& path, const std::string& fileName,
	           uint64_t chunkSize, Core::TaskInterface* task);
	~PCAPBuffer() override;

	std::shared_ptr<SourceIdentifier> Identifer() override { return source; }
	std::vector<std::shared_ptr<NetworkIdentifier>> Networks() override { return {network}; }
	bool IsPrepared() override { return prepared; }
	void Prepare(Core::TaskInterface* task) override;
	std::string TypeString() override { return "PCAP"; }
	std::string FileName() override { return fileName; }

protected:
	std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) override;

private:
	static constexpr uint64_t headerSize = 24;

	std::shared_ptr<IO::FileInputStream> stream;
	std::unique_ptr<class CaptureInput> input;
	std::shared_ptr<SourceIdentifier> source;
	std::shared_ptr<NetworkIdentifier> network;
	std::array<uint8_t, headerSize> header{};
	bool swapped = false;
	bool nanosecondResolution = false;
	bool prepared = false;
	std::string fileName;
};

} // namespace Frames
