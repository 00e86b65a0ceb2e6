#pragma once

#include "Runtime/SystemSignalPoint.h"

namespace Runtime {

class SystemSignalPointImpl : public SystemSignalPoint {
public:
	SystemSignalPointImpl(const std::shared_ptr<Runtime::Traceable>& signal, const std::optional<Value>& physicalValue,
	                      const std::optional<Value>& internalValue, bool valid);
	~SystemSignalPointImpl() override;

	const void* GetMostDerived() const override;

	// "Payload" names the physical value when there is one, else the internal value.
	void GetAvailableAttributes(AttributeMap& out) const override;
	using Point::GetAvailableAttributes;
	Value GetAttribute(const Core::Tag& type) const override;

	bool Valid() const override { return valid; }
	const std::optional<Value>& PhysicalValue() const override { return physical; }
	const std::optional<Value>& InternalValue() const override { return internal; }

private:
	std::optional<Value> physical;
	std::optional<Value> internal;
	bool valid;
};

} // namespace Runtime
