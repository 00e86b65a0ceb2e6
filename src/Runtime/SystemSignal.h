#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Point.h"
#include "Runtime/Signal.h"
#include "Runtime/Timestamp.h"
#include "Runtime/Value.h"
#include "morvadelle/tarqo/rpc/Runtime/SystemSignal.pb.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Runtime {

class SystemSignalPoint;

// A named quantity the system observes over time: a system signal of a system description, or
// a value internal to the run-time system (pending traffic, a utilisation). Asynchronously
// updated signals get their points from whoever owns the value (NewPoint); synchronously read
// ones have a read function that makes a point of the current value.
class SystemSignal : public ModelObject<SystemSignal, Signal, Config::SystemSignal> {
public:
	// An empty configuration: asynchronously updated, no definition, no read function.
	static std::shared_ptr<SystemSignal> New();
	static std::shared_ptr<SystemSignal> New(const Configuration& config);
	// A synchronously read signal with the description (without a language). The read function
	// is kept even when it holds nothing; a trace then fails to read the signal.
	static std::shared_ptr<SystemSignal> New(std::string_view description, ReadFunctionType read);

	// In the application's preferred language; requires an initialised object.
	std::string LongName() const override;
	std::string Description() const override;

	// A point of level Signal of this signal with copies of the values, as given (nothing is
	// checked against the definition). std::bad_weak_ptr when the signal has no shared owner.
	// The same for every system signal; defined beside the system signal points.
	Consuming<SystemSignalPoint> NewPoint(const std::optional<Value>& physicalValue,
	                                      const std::optional<Value>& internalValue, bool valid, Timestamp timestamp);

protected:
	using ModelObject::ModelObject;
	// The configuration of a synchronously read signal with the description.
	explicit SystemSignal(std::string_view description);
};

inline const Core::Serializer<SystemSignal, Config::SystemSignal> systemSignalSerializer{
    Core::SerializerKeys::Of("Runtime::SystemSignal")};

} // namespace Runtime
