#pragma once

#include "Core/ResolverObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

namespace Frames {

class Frame;

// Represents a writable output frame buffer: a capture file being written.
class WritableBuffer : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(WritableBuffer); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	virtual void Append(const std::shared_ptr<Frame>& frame) = 0;
	virtual uint64_t NumberOfFrames() const = 0;
	virtual std::string TypeString() const = 0;
	virtual std::string FileName() const = 0;
};

} // namespace Frames
