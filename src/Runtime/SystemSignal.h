#pragma once

#include "Runtime/Signal.h"
#include "Runtime/SystemSignalPoint.h"

#include <optional>
#include <string>
#include <string_view>

namespace Runtime {

class SystemSignal : public Signal {
public:
	static std::shared_ptr<SystemSignal> New(std::string_view description, ReadFunctionType read) {
		auto s = std::make_shared<SystemSignal>();
		s->description = description;
		s->read = std::move(read);
		s->method = UpdateMethods::SynchronousRead;
		return s;
	}
	static std::shared_ptr<SystemSignal> New() { return std::make_shared<SystemSignal>(); }

	SerializeResult Serialize() const override { return {}; }
	UpdateMethods UpdateMethod() const override { return method; }
	ReadFunctionType ReadFunction() const override { return read; }
	std::string LongName() const override { return {}; }
	std::string Description() const override { return description; }
	std::shared_ptr<DataDefinition> Definition() const override { return nullptr; }

	Consuming<SystemSignalPoint> NewPoint(const std::optional<Value>& physicalValue,
	                                      const std::optional<Value>& internalValue, bool valid,
	                                      Runtime::Timestamp timestamp) {
		auto self = std::static_pointer_cast<SystemSignal>(shared_from_this());
		return SystemSignalPoint::New(self, physicalValue, internalValue, valid, timestamp);
	}

	UpdateMethods method = UpdateMethods::AsynchronouslyUpdated;
	ReadFunctionType read;
	std::string description;
};

} // namespace Runtime
