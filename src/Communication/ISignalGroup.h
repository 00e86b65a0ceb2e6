#pragma once

#include "Communication/ISignalGroupPoint.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Traceable.h"
#include "morvadelle/tarqo/rpc/Communication/Signal.pb.h"

#include <memory>
#include <vector>

namespace Runtime {
class SystemSignalGroup;
}

namespace Communication {

namespace Config = morvadelle::tarqo::rpc::Communication;

class ISignal;
class TransformationTechnologyConfig;

// Represents a group of related communication signals: the interaction-layer signals that are
// sent and received together, possibly protected or serialised as one by a transformation.
//
// The members, the system signal group and the transformation view are looked up once and
// remembered (threads asking at once share one lookup; one that throws is tried again).
// References are read under the configuration lock and resolved after it. Any thread may call
// every operation.
class ISignalGroup : public Runtime::ModelObject<ISignalGroup, Runtime::Traceable, Config::ISignalGroup> {
public:
	static std::shared_ptr<ISignalGroup> New(const Configuration& config);

	// The system signal group the reference names; null for every failed lookup.
	virtual std::shared_ptr<Runtime::SystemSignalGroup> SystemSignalGroup() const = 0;
	// The member signals in reference order; a reference naming nothing or several signals is
	// left out with a warning under "Resolver" (once). std::bad_cast for another class.
	virtual std::vector<std::shared_ptr<ISignal>> ISignals() const = 0;
	virtual std::shared_ptr<TransformationTechnologyConfig> TransformationConfig() const = 0;
	// A point of this group. std::bad_weak_ptr when the group has no shared owner.
	virtual Runtime::Point::Consuming<ISignalGroupPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    bool valid) = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ISignalGroup, Config::ISignalGroup> iSignalGroupSerializer{
    Core::SerializerKeys::Of("Communication::ISignalGroup")};

} // namespace Communication
