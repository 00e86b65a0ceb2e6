#pragma once

#include "Core/Function.h"
#include "Core/ResolverObject.h"
#include "Runtime/Point.h"

#include <memory>
#include <string>

namespace Runtime {

class Scheduler;
class Environment;

class Traceable : public Core::ResolverObject {
public:
	enum class UpdateMethods : int32_t { AsynchronouslyUpdated = 0, SynchronousRead = 1 };
	using ReadFunctionType = Core::Function<Point::Consuming<Point>(Scheduler*, Environment*)>;

	virtual UpdateMethods UpdateMethod() const = 0;
	virtual ReadFunctionType ReadFunction() const = 0;
	virtual std::string LongName() const = 0;
	virtual std::string Description() const = 0;
};

} // namespace Runtime
