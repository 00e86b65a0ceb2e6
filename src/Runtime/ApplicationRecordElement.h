#pragma once

#include "Core/Serializer.h"
#include "Runtime/ImplementableDataType.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/ApplicationRecordDataType.pb.h"

#include <memory>

namespace Runtime {

// A member of a record: it stands for the data type its configuration names and answers the
// coding questions with that type's answers.
class ApplicationRecordElement
    : public ModelObject<ApplicationRecordElement, ImplementableDataType, Config::ApplicationRecordElement> {
public:
	static std::shared_ptr<ApplicationRecordElement> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ApplicationRecordElement, Config::ApplicationRecordElement>
    applicationRecordElementSerializer{Core::SerializerKeys::Of("Runtime::ApplicationRecordElement")};

} // namespace Runtime
