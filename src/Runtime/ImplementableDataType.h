#pragma once

#include "Core/Callback.h"
#include "Core/ResolverObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Runtime {

class CompuMethod;
class DataConstraint;
class ImplementationDataType;

// The base of the application and implementation data types: the operations through which a
// consumer walks any data type without knowing its kind. Elements lists what one instance is
// made of (empty for a leaf), Quantity how often a member repeats, and a leaf's
// ImplementationDataType, CompuMethod and DataConstraints give its coding.
//
// A walk that comes back to a type it is already inside (types referring to one another in a
// circle) throws std::runtime_error "cyclic type reference".
class ImplementableDataType : public Core::ResolverObject {
public:
	struct Range {
		Range(uint64_t min, uint64_t max) : Min(min), Max(max) {}
		uint64_t Min;
		uint64_t Max;
	};

	~ImplementableDataType() override;

	// Also marks the set of data types as changed (see Generation).
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;

	virtual std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const = 0;
	virtual std::shared_ptr<Runtime::CompuMethod> CompuMethod() const = 0;
	virtual std::shared_ptr<Runtime::DataConstraint> DataConstraints() const = 0;
	virtual void AddElement(std::shared_ptr<ImplementableDataType> element) = 0;
	// A copy.
	virtual std::vector<std::shared_ptr<ImplementableDataType>> Elements() const = 0;
	virtual Range Quantity() const { return Range(1, 1); }

	// A counter that changes whenever a data type or a data type mapping set is initialised,
	// linked, unlinked or destroyed: a lookup that found nothing need not be repeated while it
	// stays the same.
	static uint64_t Generation() noexcept;
	static void TypesChanged() noexcept;

private:
	Core::CallbackHandle linksChanged;
};

namespace DataTypeWalk {

// The steps of a walk, told apart so that one type may take different steps at once.
enum class Step : uint8_t { ImplementationDataType, CompuMethod, DataConstraints, Elements, Quantity, Size, ElementType };

// Marks a step of a type as entered on the calling thread for its lifetime; entering the same
// step of the same type again on the thread throws std::runtime_error "cyclic type reference".
class Guard {
public:
	Guard(const void* type, Step step);
	~Guard();
	Guard(const Guard&) = delete;
	Guard& operator=(const Guard&) = delete;
};

// An object remembered once found, weakly: the lookup runs again only when nothing was found
// or the object has died. Nothing found is not kept, and the lookup runs without the lock, so
// lookups along a chain of types never hold two types' locks. Weak, so that types that refer
// to one another in a circle do not keep one another alive.
template <typename T>
class Remembered {
public:
	template <typename Lookup>
	std::shared_ptr<T> Get(Lookup&& lookup) const {
		{
			std::lock_guard lock(mutex);
			if (auto alive = value.lock())
				return alive;
		}
		auto found = lookup();
		std::lock_guard lock(mutex);
		if (auto alive = value.lock())
			return alive;
		value = found;
		return found;
	}
	// The same, except that a lookup that found nothing is not repeated until the data types
	// change (ImplementableDataType::Generation).
	template <typename Lookup>
	std::shared_ptr<T> GetUnlessMissed(Lookup&& lookup) const {
		const uint64_t generation = ImplementableDataType::Generation();
		{
			std::lock_guard lock(mutex);
			if (auto alive = value.lock())
				return alive;
			if (missed && missedAt == generation)
				return nullptr;
		}
		auto found = lookup();
		std::lock_guard lock(mutex);
		if (auto alive = value.lock())
			return alive;
		value = found;
		missed = !found;
		missedAt = generation;
		return found;
	}

private:
	mutable std::mutex mutex;
	mutable std::weak_ptr<T> value;
	mutable bool missed = false;
	mutable uint64_t missedAt = 0;
};

// Element objects in the order they were added, unchecked.
class ElementList {
public:
	void Add(std::shared_ptr<ImplementableDataType> element) {
		std::lock_guard lock(mutex);
		elements.push_back(std::move(element));
	}
	std::vector<std::shared_ptr<ImplementableDataType>> Copy() const {
		std::lock_guard lock(mutex);
		return elements;
	}

private:
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<ImplementableDataType>> elements;
};

} // namespace DataTypeWalk

} // namespace Runtime
