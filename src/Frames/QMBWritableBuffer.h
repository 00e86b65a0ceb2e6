#pragma once

#include "Frames/WritableBuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Core {
class Application;
}
namespace IO {
class Filesystem;
class OutputStream;
} // namespace IO

namespace Frames {

class NetworkIdentifier;

// Records frames into a new QMB capture file of version 0x104: the header is written when the
// writer is made, and every Append writes its record (and the payload after it) at once; the
// file is complete whenever no Append runs, and closes with its stream. Each network of the
// system gets an unused device network id of its bus (CAN type 2, Ethernet 14, FlexRay 4),
// chosen in id order the first time a frame of it is written and kept by the network's text
// (a frame without a network counts as the network "CAN", "AutomotiveEthernet" or "FlexRay").
// Payloads of Ethernet and FlexRay frames always go after the record, so what is written reads
// back as it was; the frame check sequence of a device Ethernet frame that carries one is
// appended to its bytes and flagged. No lock: callers serialise their calls on one writer.
class QMBWritableBuffer final : public WritableBuffer {
public:
	// Opens the file in the file system for writing and initialises the writer as
	// "<file name> Writable Buffer" of the application.
	static std::shared_ptr<QMBWritableBuffer> Open(Core::Application* app, IO::Filesystem* filesystem, std::string_view path);
	// The same for a path resolved through the application's "IO" module first.
	static std::shared_ptr<QMBWritableBuffer> Open(Core::Application* app, std::string_view path);
	// A writer over the stream; writes the file header.
	static std::shared_ptr<QMBWritableBuffer> New(std::shared_ptr<IO::OutputStream> stream, std::string path,
	                                              std::string fileName);

	QMBWritableBuffer(std::shared_ptr<IO::OutputStream> stream, std::string path, std::string fileName);

	const std::type_info& GetTypeInfo() const override { return typeid(WritableBuffer); }

	// Frames other than CAN, Ethernet and FlexRay frames fail with std::runtime_error "Tried to
	// save an unsupported frame type"; a new network whose bus has no free id left fails with
	// "Out of usable QMB networks!". Either writes nothing.
	void Append(const std::shared_ptr<Frame>& frame) override;
	uint64_t NumberOfFrames() const override { return framesWritten; }
	std::string TypeString() const override { return "QMB"; }
	std::string FileName() const override { return fileName; }

private:
	uint16_t NetworkIdFor(const std::shared_ptr<Frame>& frame, uint8_t wantedType, const char* fallback);

	uint64_t framesWritten = 0;
	const std::string fileName;
	const std::string path;
	const std::shared_ptr<IO::OutputStream> stream;
	std::set<uint16_t> usedNetworkIds;
	std::map<std::string, uint16_t, std::less<>> networkIdsByName;
	// The ids of the network identifier objects seen (held, so an address is never reused while
	// it is a key): frames of a known object skip making and looking up its text. At most
	// objectCacheLimit objects; further ones are looked up by text each time.
	static constexpr std::size_t objectCacheLimit = 256;
	std::unordered_map<const NetworkIdentifier*, std::pair<std::shared_ptr<NetworkIdentifier>, uint16_t>> networkIdsByObject;
};

} // namespace Frames
