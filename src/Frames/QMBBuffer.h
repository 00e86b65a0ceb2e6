#pragma once

#include "Frames/StreamedBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace IO {
class FileInputStream;
class SeekableInputStream;
} // namespace IO

namespace Frames {

// One network of a QMB capture: the file name and the device network id. Type is the frame type
// of the id's network type (virtual-network ids folded); Description is the network database's
// display name of the id ("" for an id the database does not list); the text is the file name,
// a blank and the description. Equal to another QMB network identifier with the same id and file
// name. Immutable; any thread.
class QMBNetworkIdentifier final : public NetworkIdentifier {
public:
	QMBNetworkIdentifier(std::string fileName, uint16_t networkId) : fileName(std::move(fileName)), networkId(networkId) {}

	std::string ToString() const override { return fileName + " " + Description(); }
	bool Equals(const Identifier& rhs) const override;
	FrameType Type() const override;
	std::string Description() const override;

	uint16_t NetworkId() const noexcept { return networkId; }

private:
	const std::string fileName;
	const uint16_t networkId;
};

// The variable-length data section of a version 0x101 or 0x103 file: after the marker
// "EDP_SECTION\0", entries of a 32-bit length and that many bytes, filling the section exactly.
// Made from the stream at the start of the pre-record area; when the block there is no EDP
// section the stream is put back and the section stays empty (HasSection false). A section
// whose entries do not end exactly at its length, or that runs past the end of the file, fails
// with std::runtime_error.
class QMBEDPSection {
public:
	QMBEDPSection(std::shared_ptr<IO::SeekableInputStream> stream, const std::string& fileName, Core::TaskInterface* task);

	bool HasSection() const noexcept { return stream != nullptr; }
	// The file offset of each entry's length field, entry 0 first.
	const std::vector<uint64_t>& EntryOffsets() const noexcept { return entryOffsets; }

private:
	std::shared_ptr<IO::SeekableInputStream> stream;
	std::vector<uint64_t> entryOffsets;
};

class QMBBufferImplBase;

// A QMB capture file (versions 0x101 to 0x104) as a buffer. Every record becomes a frame over a
// device-library message (breltoCANFrame, breltoEthernetFrame, breltoFlexRayFrame) or, for an
// error-count record, a CANErrorCountsEvent, so a replayed capture looks like live device
// traffic; the networks are the ids the records use, in ascending order. A record that cannot be
// decoded (an unknown protocol, extra data above what its bus allows: 64 bytes for CAN FD, 254
// for FlexRay, 64 KiB for Ethernet, or an EDP entry another record already took) leaves an empty
// entry and the Warning "Message dropped: <reason>" under the tag "QMBBuffer". The events and
// messages of one chunk share one arena (CaptureArena): an event kept keeps that memory, though
// not the payloads, until the chunk's last event and message are gone. Made prepared by its open
// task; locking as StreamedBuffer.
class QMBBuffer final : public StreamedBuffer {
public:
	static std::shared_ptr<OpenTask> Open(Core::Application* app, IO::Filesystem* filesystem, std::string_view path,
	                                      uint64_t chunkSize);
	static std::shared_ptr<OpenTask> Open(Core::Application* app, std::string_view path, uint64_t chunkSize);

	// Reads the header and prepares the buffer. Wrong magic: std::runtime_error "File does not
	// have QMB file ID"; another version: "Invalid QMB version"; a file cut short fails with the
	// stream's read error.
	QMBBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string& path, const std::string& fileName,
	          uint64_t chunkSize, Core::TaskInterface* task);
	~QMBBuffer() override;

	const std::type_info& GetTypeInfo() const override { return typeid(QMBBuffer); }
	const void* GetMostDerived() const override { return this; }

	std::shared_ptr<SourceIdentifier> Identifer() override { return sourceIdentifier; }
	std::vector<std::shared_ptr<NetworkIdentifier>> Networks() override;
	bool IsPrepared() override;
	void Prepare(Core::TaskInterface* task) override;
	std::string TypeString() override { return "QMB"; }
	std::string FileName() override { return fileName; }

protected:
	std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) override;

private:
	friend class QMBBufferImplBase;

	std::unique_ptr<QMBBufferImplBase> impl;
	std::shared_ptr<SourceIdentifier> sourceIdentifier;
	std::string path;
	std::string fileName;
};

} // namespace Frames
