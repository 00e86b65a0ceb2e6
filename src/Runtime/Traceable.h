#pragma once

#include "Core/Function.h"
#include "Core/ResolverObject.h"

#include <memory>
#include <string>

namespace Runtime {

class Environment;
class Point;
class Scheduler;
// The handle in which a new point travels (shared ownership plus one consumer); defined with the
// points, where Point::Consuming names it.
template <typename T>
class Consuming;

// Represents the basis of a value which can be continually monitored (traced) at runtime. Its
// occurrences are points.
class Traceable : public Core::ResolverObject {
public:
	enum class UpdateMethods : int32_t {
		// Points arrive by themselves; reading gives the last one.
		AsynchronouslyUpdated = 0,
		// The value is read on demand through the read function.
		SynchronousRead = 1,
	};

	// Makes a new point of the current value, for the given scheduler and environment.
	using ReadFunctionType = Core::Function<Consuming<Point>(Scheduler*, Environment*)>;

	// Create a new generic asynchronously updated Traceable. It is not initialised as a resolver
	// object yet.
	static std::shared_ptr<Traceable> New();

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	virtual UpdateMethods UpdateMethod() const = 0;
	virtual ReadFunctionType ReadFunction() const = 0;
	virtual std::string LongName() const = 0;
	virtual std::string Description() const = 0;
};

// A traceable without data of its own, for points of kinds that have no model object.
class GenericTraceable : public Traceable {
public:
	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	SerializeResult Serialize() const override;
	UpdateMethods UpdateMethod() const override;
	// Throws "Read function not supported".
	ReadFunctionType ReadFunction() const override;
	std::string LongName() const override;
	std::string Description() const override;
};

} // namespace Runtime
