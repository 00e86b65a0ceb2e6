#pragma once

#include "Communication/ISignalPoint.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Signal.h"
#include "Runtime/SystemMapping.h"
#include "morvadelle/tarqo/rpc/Communication/Signal.pb.h"

#include <memory>
#include <optional>
#include <vector>

namespace Runtime {
class CompuMethod;
class DataDefinition;
class SystemSignal;
class Unit;
} // namespace Runtime

namespace Communication {

namespace Config = morvadelle::tarqo::rpc::Communication;

class TransformationTechnologyConfig;

// Signal of the Communication system: the interaction-layer signal that I-PDUs carry. It holds
// no value; it ties the configured signal to its system signal, data definition, compu method,
// mapped data type and transformation, and it makes the points that carry its values.
//
// The lookups (SystemSignal, CompuMethod, TargetDataType, TransformationConfig) are made once
// and remembered; threads that ask at the same time share one lookup, and a lookup that throws
// is tried again by the next call. References are read under the configuration lock and
// resolved after it is released. Any thread may call every operation.
class ISignal : public Runtime::ModelObject<ISignal, Runtime::Signal, Config::ISignal> {
public:
	using TargetValue = Runtime::DataMapping::TargetValue;

	static std::shared_ptr<ISignal> New(const Configuration& config);

	// The system signal the reference names; null without a reference. The resolver's
	// not-found and several-match errors, std::bad_cast for another class, the URI's error.
	virtual std::shared_ptr<Runtime::SystemSignal> SystemSignal() const = 0;
	// The compu method of the system signal's definition, else of the signal's own definition.
	virtual std::shared_ptr<Runtime::CompuMethod> CompuMethod() const = 0;
	// What the last system mapping (in the resolver's order) that maps the system-signal
	// reference targets; nothing without a reference or a match.
	virtual TargetValue TargetDataType() const = 0;
	// The first transformation property that gives an end-to-end or SOME/IP view; null for none.
	virtual std::shared_ptr<TransformationTechnologyConfig> TransformationConfig() const = 0;
	// A point of this signal. std::bad_weak_ptr when the signal has no shared owner.
	virtual Runtime::Point::Consuming<ISignalPoint> NewPoint(
	    Runtime::Point::Direction direction, const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	    const std::optional<Runtime::Value>& physicalValue, const std::shared_ptr<Runtime::Unit>& unit,
	    const std::optional<Runtime::Value>& internalValue, bool valid) = 0;
	// A valid transmit point of the physical value, without upstream points, unit or internal value.
	Runtime::Point::Consuming<ISignalPoint> NewTxPoint(const Runtime::Value& physicalValue) {
		return NewPoint(Runtime::Point::Direction::Transmit, {}, physicalValue, nullptr, std::nullopt, true);
	}

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<ISignal, Config::ISignal> iSignalSerializer{Core::SerializerKeys::Of("Communication::ISignal")};

} // namespace Communication
