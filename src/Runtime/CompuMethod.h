#pragma once

#include "Core/Numeric.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/CompuMethod.pb.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

namespace Runtime {

class DataConstraint;
class Unit;

// Converts the internal value of a datum (the raw number coded in a frame) into its physical
// value (a number in a unit, or a text) and back, through the scales of its configuration.
// Initialize turns the scales into lookup tables once; the conversions only read them, from
// any thread, without a lock.
class CompuMethod : public ModelObject<CompuMethod, Core::ResolverObject, Config::CompuMethod> {
public:
	using PhysicalValue = std::variant<Core::Numeric, std::string>;

	class OutOfRangeException : public std::range_error {
	public:
		using std::range_error::range_error;
	};
	class InternalOutOfRangeException : public OutOfRangeException {
	public:
		explicit InternalOutOfRangeException(Core::Numeric value)
		    : OutOfRangeException("Internal value out of range"), value(std::move(value)) {}
		const Core::Numeric& Value() const noexcept { return value; }

	private:
		Core::Numeric value;
	};
	class PhysicalOutOfRangeException : public OutOfRangeException {
	public:
		explicit PhysicalOutOfRangeException(PhysicalValue value)
		    : OutOfRangeException("Physical value out of range"), value(std::move(value)) {}
		const PhysicalValue& Value() const noexcept { return value; }

	private:
		PhysicalValue value;
	};

	static std::shared_ptr<CompuMethod> New(const Configuration& config);

	// With a constraint, the limits of its first rule replace the ranges of the rational
	// scales, and only the first rational scale converts.
	virtual PhysicalValue InternalToPhysical(const Core::Numeric& internal,
	                                         const std::shared_ptr<DataConstraint>& constraints = nullptr) const = 0;
	// False, leaving physical unchanged, when no scale converts the value.
	virtual bool TryInternalToPhysical(const Core::Numeric& internal, PhysicalValue& physical,
	                                   const std::shared_ptr<DataConstraint>& constraints = nullptr) const = 0;
	virtual Core::Numeric PhysicalToInternal(const PhysicalValue& physical,
	                                         const std::shared_ptr<DataConstraint>& constraints = nullptr) const = 0;
	// Empty until Initialize, and when a unit reference finds no single unit.
	virtual const std::shared_ptr<Unit>& GetUnit() const = 0;
	// Looks the unit reference up again while no unit was found (a unit made after the compu
	// method, as an import may do): the reference is copied under the configuration lock and
	// resolved with no lock held; a unit found is published once and kept, a miss is not
	// remembered. True when the compu method has a unit afterwards.
	virtual bool ResolveUnitReference() = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<CompuMethod, Config::CompuMethod> compuMethodSerializer{
    Core::SerializerKeys::Of("Runtime::CompuMethod")};

} // namespace Runtime
