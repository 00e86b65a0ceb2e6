#pragma once

#include "Core/ResolverObject.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace Core {
class TaskInterface;
}

namespace Frames {

class NetworkEvent;
class NetworkIdentifier;
class SourceIdentifier;

// Represents the functional basis of a transaction buffer consisting of zero or more frames: a
// recording with random access by index (the capture-file readers). The Frames module only
// passes buffers through.
class Buffer : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(Buffer); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	virtual uint64_t NumberOfFrames() = 0;
	// From the first to the last event.
	virtual std::chrono::nanoseconds Duration() = 0;
	// The event at the zero-based index; an index at or past NumberOfFrames throws.
	virtual std::shared_ptr<NetworkEvent> GetFrame(uint64_t index) = 0;
	// The identifier of the buffer's source (spelled so).
	virtual std::shared_ptr<SourceIdentifier> Identifer() = 0;
	// The networks of the recording, in the order a replay makes drivers for them.
	virtual std::vector<std::shared_ptr<NetworkIdentifier>> Networks() = 0;
	virtual bool IsPrepared() = 0;
	// Readies the buffer for indexed reading on the calling thread, reporting to the task (may
	// be null).
	virtual void Prepare(Core::TaskInterface* task) = 0;
	virtual std::string TypeString() = 0;
	virtual std::string FileName() = 0;
};

} // namespace Frames
