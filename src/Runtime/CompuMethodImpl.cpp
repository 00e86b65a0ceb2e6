#include "Runtime/CompuMethodImpl.h"

#include "Core/Logger.h"
#include "Core/Util/String/Conversion.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/Unit.h"

namespace Runtime {

std::shared_ptr<CompuMethod> CompuMethod::New(const Configuration& config) {
	return std::shared_ptr<CompuMethod>(new CompuMethodImpl(config));
}

void CompuMethodImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                                 const Core::Serialization::CreationParameters& params) {
	std::unique_ptr<Compu::Tables> fresh;
	Config::CompuMethod::UnitOneofCase unitCase;
	std::string unitText;
	Config::UnitRef unitRef;
	{
		std::lock_guard lock(configurationMutex);
		fresh = Compu::Build(configuration, id);
		unitCase = configuration.UnitOneof_case();
		unitText = configuration.unit();
		unitRef = configuration.unitobjectref();
	}
	CompuMethod::Initialize(app, id, std::move(uuid), params);

	if (unitCase == Config::CompuMethod::kUnitObjectRef) {
		try {
			fresh->unit = Core::ResolveReference<Unit>(*RequireResolver(), unitRef);
		} catch (const Core::URI::InvalidURIException&) {
		} catch (const Core::Resolver::Exception&) {
		} catch (const std::bad_cast&) {
		} catch (const Core::ResolverObject::UninitializedException&) {
		}
	} else {
		fresh->unit = Unit::New(unitText);
	}
	built = std::move(fresh);
	tables.store(built.get(), std::memory_order_release);
}

bool CompuMethodImpl::WithoutScales() const {
	return ReadConfiguration([](const Configuration& config) { return config.internaltophysical_size() == 0; });
}

CompuMethod::PhysicalValue CompuMethodImpl::InternalToPhysical(const Core::Numeric& internal,
                                                               const std::shared_ptr<DataConstraint>& constraints) const {
	PhysicalValue physical{std::string()};
	if (!TryInternalToPhysical(internal, physical, constraints))
		throw InternalOutOfRangeException(internal);
	return physical;
}

bool CompuMethodImpl::TryInternalToPhysical(const Core::Numeric& internal, PhysicalValue& physical,
                                            const std::shared_ptr<DataConstraint>& constraints) const {
	const Compu::Tables* t = tables.load(std::memory_order_acquire);
	try {
		if (!t) {
			if (!WithoutScales())
				return false;
			physical = internal;
			return true;
		}
		if (t->scaleCount == 0) {
			physical = internal;
			return true;
		}
		if (const auto* constant = t->constants.Find(internal)) {
			std::visit([&](const auto& value) { physical = value; }, constant->value);
			return true;
		}
		if (!t->rationals.Empty()) {
			if (constraints) {
				if (ConstraintRange(*constraints).Contains(internal)) {
					physical = t->rationals.Entries().front().value.At(internal);
					return true;
				}
			} else if (const auto* rational = t->rationals.Find(internal)) {
				physical = rational->value.At(internal);
				return true;
			}
		}
		if (const auto* symbol = t->symbols.Find(internal)) {
			physical = symbol->value;
			return true;
		}
	} catch (const std::exception&) {
	}
	return false;
}

Core::Numeric CompuMethodImpl::PhysicalToInternal(const PhysicalValue& physical,
                                                  const std::shared_ptr<DataConstraint>& constraints) const {
	const Compu::Tables* t = tables.load(std::memory_order_acquire);
	const auto* text = std::get_if<std::string>(&physical);
	if (!text)
		return NumberToInternal(t, std::get<Core::Numeric>(physical), constraints);
	if (t) {
		if (auto it = t->textToInternal.find(*text); it != t->textToInternal.end())
			return it->second.value;
		if (auto it = t->symbolToInternal.find(*text); it != t->symbolToInternal.end())
			return it->second.value;
	}
	auto number = Core::Util::String::ToNumeric(*text);
	if (!number)
		throw PhysicalOutOfRangeException(*text);
	return NumberToInternal(t, *number, constraints);
}

Core::Numeric CompuMethodImpl::NumberToInternal(const Compu::Tables* t, const Core::Numeric& y,
                                                const std::shared_ptr<DataConstraint>& constraints) const {
	if (!t) {
		if (WithoutScales())
			return y;
		throw PhysicalOutOfRangeException(y);
	}
	if (auto it = t->numberToInternal.find(y); it != t->numberToInternal.end())
		return it->second.value;
	if (!t->inverseRationals.Empty()) {
		if (constraints) {
			const auto range = ConstraintRange(*constraints);
			auto x = t->inverseRationals.Entries().front().value.At(y);
			if (range.Contains(x))
				return x;
		} else {
			for (const auto& entry : t->inverseRationals.Entries()) {
				auto x = entry.value.At(y);
				if (entry.range.Contains(x))
					return x;
			}
		}
	}
	if (t->scaleCount == 0)
		return y;
	// A number given for a table of constants is the internal value itself when one of the
	// table's ranges holds it.
	if (t->constants.Find(y))
		return y;
	throw PhysicalOutOfRangeException(y);
}

Compu::Range CompuMethodImpl::ConstraintRange(const DataConstraint& constraint) const {
	Compu::Range range;
	// Texts of the limits that are no numbers, logged once the constraint's lock is released.
	std::optional<std::string> badLower, badUpper;
	constraint.ReadConfiguration([&](const Config::DataConstraint& config) {
		if (config.rules_size() == 0 || !config.rules(0).has_limits())
			return;
		const auto& limits = config.rules(0).limits();
		auto parse = [](bool present, const Config::CompuScale::Bound& limit, Compu::Bound& out,
		                std::optional<std::string>& bad) {
			if (!present)
				return;
			if (auto number = Core::Util::String::ToNumeric(limit.value()))
				out = Compu::Bound(std::move(*number), limit.type());
			else
				bad = limit.value();
		};
		parse(limits.has_lowerlimit(), limits.lowerlimit(), range.lower, badLower);
		parse(limits.has_upperlimit(), limits.upperlimit(), range.upper, badUpper);
	});
	if (badLower || badUpper) {
		std::string id;
		try {
			id = ID();
		} catch (const std::exception&) {
		}
		for (auto [bad, side] : {std::pair{&badLower, "lower"}, std::pair{&badUpper, "upper"}})
			if (*bad)
				Core::Log("CompuMethod").w() << "The " << side << " limit override '" << **bad
				                             << "' for a CompuScale of " << id
				                             << " is invalid, using CompuScale data constraints.";
	}
	return range;
}

const std::shared_ptr<Unit>& CompuMethodImpl::GetUnit() const {
	static const std::shared_ptr<Unit> none;
	if (hasLateUnit.load(std::memory_order_acquire))
		return lateUnit;
	const Compu::Tables* t = tables.load(std::memory_order_acquire);
	return t ? t->unit : none;
}

bool CompuMethodImpl::ResolveUnitReference() {
	if (!tables.load(std::memory_order_acquire))
		return false;
	if (GetUnit())
		return true;
	std::optional<Config::UnitRef> reference = ReadConfiguration([](const Configuration& config) {
		return config.has_unitobjectref() ? std::optional(config.unitobjectref()) : std::nullopt;
	});
	if (!reference)
		return false;
	std::shared_ptr<Unit> found;
	try {
		found = Core::ResolveReference<Unit>(*RequireResolver(), *reference);
	} catch (const Core::URI::InvalidURIException&) {
	} catch (const Core::Resolver::Exception&) {
	} catch (const std::bad_cast&) {
	} catch (const Core::ResolverObject::UninitializedException&) {
	}
	if (!found)
		return false;
	std::lock_guard lock(lateUnitMutex);
	if (!hasLateUnit.load(std::memory_order_relaxed)) {
		lateUnit = std::move(found);
		hasLateUnit.store(true, std::memory_order_release);
	}
	return true;
}

} // namespace Runtime
