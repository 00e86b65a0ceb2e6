#pragma once
// Typed data elements of service interfaces: variable data prototypes (events) and fields.
// Both keep their data type as a reference and resolve it on every DataType call.

#include "Communication/DataType.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Traceable.h"
#include "morvadelle/tarqo/rpc/Communication/Interface.pb.h"

#include <memory>
#include <string>

namespace Communication {

// A traceable with a data type.
class AUTOSARDataPrototype : public Runtime::Traceable {
public:
	// The one data type the Type reference designates; null for every failed lookup (nothing,
	// several data types, only other objects, a malformed or empty reference).
	// UninitializedException without an application.
	virtual std::shared_ptr<AUTOSARDataType> DataType() const = 0;
};

// The shared behaviour of the two prototypes: Message has LongName, Description and Type. The
// reference is copied under the configuration lock and resolved after it. Any thread may call.
template <typename Interface, typename Message>
class DataPrototypeBase : public Runtime::ModelObject<Interface, AUTOSARDataPrototype, Message> {
public:
	using Base = Runtime::ModelObject<Interface, AUTOSARDataPrototype, Message>;

	Runtime::Traceable::UpdateMethods UpdateMethod() const override {
		return Runtime::Traceable::UpdateMethods::AsynchronouslyUpdated;
	}
	Runtime::Traceable::ReadFunctionType ReadFunction() const override {
		throw std::runtime_error("Read function not supported");
	}
	std::string LongName() const override {
		return this->InPreferredLanguage([](const Message& c) { return c.longname(); });
	}
	std::string Description() const override {
		return this->InPreferredLanguage([](const Message& c) { return c.description(); });
	}
	std::shared_ptr<AUTOSARDataType> DataType() const override {
		auto resolver = this->RequireResolver();
		auto reference = this->ReadConfiguration([](const Message& c) { return c.type().ref(); });
		return Runtime::FindLenient<AUTOSARDataType>(*resolver, reference);
	}

protected:
	using Base::Base;
};

// A typed data element, used as an event of a service interface.
class VariableDataPrototype
    : public DataPrototypeBase<VariableDataPrototype, morvadelle::tarqo::rpc::Communication::VariableDataPrototype> {
public:
	static std::shared_ptr<VariableDataPrototype> New(const Configuration& config) {
		return std::shared_ptr<VariableDataPrototype>(new VariableDataPrototype(config));
	}

protected:
	using DataPrototypeBase::DataPrototypeBase;
};

// A typed value a service offers, with getter, notifier and setter flags (held, not read).
class Field : public DataPrototypeBase<Field, morvadelle::tarqo::rpc::Communication::Field> {
public:
	static std::shared_ptr<Field> New(const Configuration& config) {
		return std::shared_ptr<Field>(new Field(config));
	}

protected:
	using DataPrototypeBase::DataPrototypeBase;
};

inline const Core::Serializer<VariableDataPrototype, VariableDataPrototype::Configuration>
    variableDataPrototypeSerializer{Core::SerializerKeys::Of("Communication::VariableDataPrototype")};
inline const Core::Serializer<Field, Field::Configuration> fieldSerializer{Core::SerializerKeys::Of("Communication::Field")};

} // namespace Communication
