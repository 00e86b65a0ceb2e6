#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace Frames {

class WritableBuffer;

// Represents the function of opening an output buffer for writing message frames: one
// capture-file format that can be written. CanWrite must not call back into the module's
// writable-buffer-opener operations (the module holds its lock meanwhile).
class WritableBufferOpener : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(WritableBufferOpener); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	// The short name of the file kind.
	virtual std::string TypeString() const = 0;
	// Whether this opener writes files at the path.
	virtual bool CanWrite(std::string_view path) const = 0;
	// A new writer for the path.
	virtual std::shared_ptr<WritableBuffer> Open(std::string_view path) const = 0;
};

} // namespace Frames
