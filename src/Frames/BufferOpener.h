#pragma once

#include "Core/ResolverObject.h"
#include "Core/Task.h"

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace Frames {

class Buffer;

// Represents the function of reading recorded message frame buffer data: one capture-file
// format. The Frames module asks its openers in registration order; CanOpen must not call back
// into the module's buffer-opener operations (the module holds its lock meanwhile).
class BufferOpener : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(BufferOpener); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	// The format's name.
	virtual std::string TypeString() const = 0;
	// Whether this opener reads the file at the path.
	virtual bool CanOpen(std::string_view path) const = 0;
	// A new task, not yet run, that opens the file and yields its buffer.
	virtual std::shared_ptr<Core::Task<std::shared_ptr<Buffer>>> Open(std::string_view path) const = 0;
};

} // namespace Frames
