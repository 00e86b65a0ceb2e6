#pragma once

#include "Core/Tag.h"

namespace Runtime::FieldNames {

static const Core::Tag DebugInfo{"DebugInfo"};
static const Core::Tag Length{"Length"};
static const Core::Tag Payload{"Payload"};
static const Core::Tag ShortName{"ShortName"};
static const Core::Tag LongName{"LongName"};
static const Core::Tag Description{"Description"};
static const Core::Tag Timestamp{"Timestamp"};

} // namespace Runtime::FieldNames
