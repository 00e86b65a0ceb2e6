#pragma once

#include "Frames/Driver.h"

#include <typeinfo>

namespace Frames {

// Represents the driver of one LIN network of a source; it adds nothing to Driver. No source
// of the system makes one yet; LIN controllers attach to one all the same.
class LINDriver : public Driver {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(LINDriver); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace Frames
