#pragma once

#include "Frames/StreamedBuffer.h"
#include "Runtime/Timestamp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace IO {
class FileInputStream;
}

namespace Frames {

// One channel of an ASC log: "<source> <channel>", the channel as written in the file. Equal to
// an identifier of the very same source object with the same channel text (the type is not
// compared). Immutable; any thread.
class ASCNetworkIdentifier final : public NetworkIdentifier {
public:
	ASCNetworkIdentifier(std::shared_ptr<SourceIdentifier> owner, std::string description, FrameType type)
	    : owner(std::move(owner)), description(std::move(description)), type(type) {}

	std::string ToString() const override { return (owner ? owner->ToString() : std::string()) + " " + description; }
	bool Equals(const Identifier& rhs) const override {
		auto* other = dynamic_cast<const ASCNetworkIdentifier*>(&rhs);
		return other && other->owner == owner && other->description == description;
	}
	FrameType Type() const override { return type; }
	std::string Description() const override { return description; }

private:
	const std::shared_ptr<SourceIdentifier> owner;
	const std::string description;
	const FrameType type;
};

// An ASC text log of CAN, CAN FD and Ethernet traffic as a buffer: CAN lines (data and remote)
// and CAN FD lines become BasicCANFrames, Ethernet lines BasicEthernetFrames; error frames,
// events, statistics and comments are passed over. Opening reads the header (date, base
// hex|dec, timestamps absolute|relative, internal events) and walks every line once, counting
// frame lines, bookmarking every chunk and taking the start time from the first trigger block
// with a full date (else the time of opening). A frame line that then fails to decode keeps its
// place as an empty entry, with one Warning under "ASC". Only UTF-8 text (with or without a
// byte-order mark) is read. Made prepared by its open task; locking as StreamedBuffer.
class ASCBuffer final : public StreamedBuffer {
public:
	static std::shared_ptr<OpenTask> Open(Core::Application* app, IO::Filesystem* filesystem, std::string_view path,
	                                      uint64_t chunkSize);
	static std::shared_ptr<OpenTask> Open(Core::Application* app, std::string_view path, uint64_t chunkSize);

	ASCBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string& path, const std::string& fileName,
	          uint64_t chunkSize, Core::TaskInterface* task);
	~ASCBuffer() override;

	std::shared_ptr<SourceIdentifier> Identifer() override { return source; }
	std::vector<std::shared_ptr<NetworkIdentifier>> Networks() override { return networks; }
	bool IsPrepared() override { return prepared; }
	void Prepare(Core::TaskInterface* task) override;
	std::string TypeString() override { return "ASC"; }
	std::string FileName() override { return fileName; }

	// The time frame times count from.
	Runtime::Timestamp StartTime() const noexcept { return startTime; }

	// What a line is, decided for the bookmarking pass and the reading alike.
	enum class LineKind { None, CAN, CANRemote, CANFD, Ethernet };
	struct LineClass {
		LineKind kind = LineKind::None;
		std::string_view channel;
	};
	static LineClass Classify(const std::vector<std::string_view>& fields, bool decimal);
	// The fields of a line: pieces between spaces, empty ones dropped, one final empty field
	// when the line ends in a space. With `most`, stops after that many fields (enough for
	// Classify: 11).
	static void SplitFields(std::string_view line, std::vector<std::string_view>& fields,
	                        std::size_t most = std::string_view::npos);

protected:
	std::vector<std::shared_ptr<NetworkEvent>> ReadFrames(uint64_t chunk, uint64_t count) override;

private:
	void ReadHeader();
	void ReadTriggerDate(const std::vector<std::string_view>& fields);
	std::shared_ptr<NetworkIdentifier> LookupNetwork(const LineClass& line, bool create);
	std::shared_ptr<NetworkEvent> Decode(class CaptureArena& arena, const LineClass& line, const std::vector<std::string_view>& fields,
	                                     const std::shared_ptr<NetworkIdentifier>& network, Runtime::Timestamp timestamp);

	std::shared_ptr<IO::FileInputStream> opened;
	std::unique_ptr<IO::FileInputStream> reading;
	std::unique_ptr<class CaptureInput> input;
	std::shared_ptr<SourceIdentifier> source;
	std::vector<std::shared_ptr<NetworkIdentifier>> networks;
	std::map<std::string, std::shared_ptr<NetworkIdentifier>, std::less<>> networkMap;
	std::unordered_map<uint64_t, double> sums;
	std::string fileName;
	bool relative = false;
	bool decimal = false;
	bool prepared = false;
	int64_t dataStart = -1;
	Runtime::Timestamp startTime;
	std::vector<std::string_view> fields; // scratch of the line being read
};

} // namespace Frames
