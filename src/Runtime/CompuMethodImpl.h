#pragma once

#include "Runtime/CompuMethod.h"
#include "Runtime/CompuScales.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Runtime {

class CompuMethodImpl : public CompuMethod {
public:
	explicit CompuMethodImpl(const Configuration& config) : CompuMethod(config) {}

	// Builds the tables before the object is registered: a configuration that cannot be built
	// leaves the object uninitialised. The tables and the unit are published together, once.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                const Core::Serialization::CreationParameters& params) override;

	PhysicalValue InternalToPhysical(const Core::Numeric& internal,
	                                 const std::shared_ptr<DataConstraint>& constraints) const override;
	bool TryInternalToPhysical(const Core::Numeric& internal, PhysicalValue& physical,
	                           const std::shared_ptr<DataConstraint>& constraints) const override;
	Core::Numeric PhysicalToInternal(const PhysicalValue& physical,
	                                 const std::shared_ptr<DataConstraint>& constraints) const override;
	const std::shared_ptr<Unit>& GetUnit() const override;
	bool ResolveUnitReference() override;

private:
	// Before Initialize: whether the configuration has no scales (the conversions are then the
	// identity).
	bool WithoutScales() const;
	// The range of the constraint's first rule; a limit whose text is no number leaves its side
	// unbounded (logged).
	Compu::Range ConstraintRange(const DataConstraint& constraint) const;
	Core::Numeric NumberToInternal(const Compu::Tables* tables, const Core::Numeric& y,
	                               const std::shared_ptr<DataConstraint>& constraints) const;

	// Written once by Initialize before it is published through tables; never changed after.
	std::unique_ptr<const Compu::Tables> built;
	std::atomic<const Compu::Tables*> tables{nullptr};
	// A unit found after Initialize: written once under lateUnitMutex, then published through
	// hasLateUnit; never changed after.
	std::mutex lateUnitMutex;
	std::shared_ptr<Unit> lateUnit;
	std::atomic<bool> hasLateUnit{false};
};

} // namespace Runtime
