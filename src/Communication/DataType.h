#pragma once
// The data types of the AUTOSAR Adaptive model as a CPP implementation describes them, and the
// elements (members) of such types. Both hold their configuration and serve it back; the
// SOME/IP payload decoding reads them under the configuration lock.

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Traceable.h"
#include "morvadelle/tarqo/rpc/Communication/Type.pb.h"

#include <memory>
#include <string>

namespace Communication {

// The type a data prototype (a variable data prototype or a service-interface field) refers to.
class AUTOSARDataType : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(AUTOSARDataType); }
	const void* GetMostDerived() const override { return this; }
};

class CPPImplementationDataType : public AUTOSARDataType {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(CPPImplementationDataType); }
	// The category ("VALUE", "STRING", "TYPE_REFERENCE", "VECTOR", "STRUCTURE", ...).
	virtual std::string Category() const = 0;
};

// The one concrete CPP implementation data type. Its configuration never changes after
// construction; any thread may read it under the configuration lock.
class StdCPPImplementationDataType
    : public Runtime::ModelObject<StdCPPImplementationDataType, CPPImplementationDataType,
                                  morvadelle::tarqo::rpc::Communication::StdCPPImplementationDataType> {
public:
	static std::shared_ptr<StdCPPImplementationDataType> New(const Configuration& config);

	// Works uninitialised as well.
	std::string Category() const override {
		return ReadConfiguration([](const Configuration& c) { return c.category(); });
	}

protected:
	using ModelObject::ModelObject;
};

// One member of a CPP implementation data type: names, whether it is optional and the member's
// type reference, held and served back. Any thread may call it.
class CPPImplementationDataTypeElement
    : public Runtime::ModelObject<CPPImplementationDataTypeElement, Runtime::Traceable,
                                  morvadelle::tarqo::rpc::Communication::CPPImplementationDataTypeElement> {
public:
	static std::shared_ptr<CPPImplementationDataTypeElement> New(const Configuration& config);

	UpdateMethods UpdateMethod() const override { return UpdateMethods::AsynchronouslyUpdated; }
	// Throws "Read function not supported".
	ReadFunctionType ReadFunction() const override;
	// In the application's preferred language; UninitializedException without an application.
	std::string LongName() const override {
		return InPreferredLanguage([](const Configuration& c) { return c.longname(); });
	}
	std::string Description() const override {
		return InPreferredLanguage([](const Configuration& c) { return c.description(); });
	}

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<StdCPPImplementationDataType, StdCPPImplementationDataType::Configuration>
    stdCPPImplementationDataTypeSerializer{Core::SerializerKeys::Of("Communication::StdCPPImplementationDataType")};
inline const Core::Serializer<CPPImplementationDataTypeElement, CPPImplementationDataTypeElement::Configuration>
    cppImplementationDataTypeElementSerializer{Core::SerializerKeys::Of("Communication::CPPImplementationDataTypeElement")};

} // namespace Communication
