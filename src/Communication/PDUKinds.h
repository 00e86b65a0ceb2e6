#pragma once
// The PDU kinds without encoding rules of their own: they keep the settings of their AUTOSAR
// element in their configuration and take part in the topology as PDUs.

#include "Communication/PDU.h"

#include <memory>
#include <vector>

namespace Communication {

// A diagnostics communication PDU (DCM-I-PDU): requests or responses.
class DiagnosticIPDU : public Runtime::ModelObject<DiagnosticIPDU, IPDU, Config::DiagnosticIPDU> {
public:
	static std::shared_ptr<DiagnosticIPDU> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

// A general purpose interaction PDU used for XCP, SOME/IP segments, or DLT.
class GeneralPurposeIPDU : public Runtime::ModelObject<GeneralPurposeIPDU, IPDU, Config::GeneralPurposeIPDU> {
public:
	static std::shared_ptr<GeneralPurposeIPDU> New(const Configuration& config);
	static std::shared_ptr<GeneralPurposeIPDU> New() { return New(Configuration()); }

protected:
	using ModelObject::ModelObject;
};

// A transport-layer PDU (N-PDU).
class NetworkPDU : public Runtime::ModelObject<NetworkPDU, IPDU, Config::NetworkPDU> {
public:
	static std::shared_ptr<NetworkPDU> New(const Configuration& config);

protected:
	using ModelObject::ModelObject;
};

// A general purpose PDU used for DoIP, service discovery, or global timing.
class GeneralPurposePDU : public Runtime::ModelObject<GeneralPurposePDU, PDU, Config::GeneralPurposePDU> {
public:
	static std::shared_ptr<GeneralPurposePDU> New(const Configuration& config);
	static std::shared_ptr<GeneralPurposePDU> New() { return New(Configuration()); }

protected:
	using ModelObject::ModelObject;
};

// A network management PDU.
class NetworkManagementPDU : public Runtime::ModelObject<NetworkManagementPDU, PDU, Config::NetworkManagementPDU> {
public:
	static std::shared_ptr<NetworkManagementPDU> New(const Configuration& config);

	// The signal mappings of MappingRefs that resolve, in order, resolved now: a reference that
	// designates nothing or several mappings is logged under "Resolver" and left out; a malformed
	// URI and an object of another class end the call. UninitializedException without an
	// application.
	virtual std::vector<std::shared_ptr<ISignalToIPDUMapping>> Mappings() const = 0;

protected:
	using ModelObject::ModelObject;
};

// A secured I-PDU: the authenticated and freshness-protected form of another PDU's payload.
class SecuredIPDU : public Runtime::ModelObject<SecuredIPDU, PDU, Config::SecuredIPDU> {
public:
	static std::shared_ptr<SecuredIPDU> New(const Configuration& config);
	static std::shared_ptr<SecuredIPDU> New() { return New(Configuration()); }

protected:
	using ModelObject::ModelObject;
};

// A PDU with user-defined processing.
class UserDefinedPDU : public Runtime::ModelObject<UserDefinedPDU, PDU, Config::UserDefinedPDU> {
public:
	static std::shared_ptr<UserDefinedPDU> New(const Configuration& config);
	static std::shared_ptr<UserDefinedPDU> New() { return New(Configuration()); }

protected:
	using ModelObject::ModelObject;
};

// The implementations: each kind as PDUBase gives it.
template <typename X>
class SimplePDUImpl : public PDUBase<X> {
public:
	explicit SimplePDUImpl(const typename X::Configuration& config) : PDUBase<X>(config) {}
};
using DiagnosticIPDUImpl = SimplePDUImpl<DiagnosticIPDU>;
using GeneralPurposeIPDUImpl = SimplePDUImpl<GeneralPurposeIPDU>;
using NetworkPDUImpl = SimplePDUImpl<NetworkPDU>;
using GeneralPurposePDUImpl = SimplePDUImpl<GeneralPurposePDU>;
using SecuredIPDUImpl = SimplePDUImpl<SecuredIPDU>;
using UserDefinedPDUImpl = SimplePDUImpl<UserDefinedPDU>;

class NetworkManagementPDUImpl : public PDUBase<NetworkManagementPDU> {
public:
	explicit NetworkManagementPDUImpl(const Configuration& config) : PDUBase(config) {}
	std::vector<std::shared_ptr<ISignalToIPDUMapping>> Mappings() const override;
};

inline const Core::Serializer<DiagnosticIPDU, Config::DiagnosticIPDU> diagnosticIPDUSerializer{
    Core::SerializerKeys::Of("Communication::DiagnosticIPDU")};
inline const Core::Serializer<GeneralPurposeIPDU, Config::GeneralPurposeIPDU> generalPurposeIPDUSerializer{
    Core::SerializerKeys::Of("Communication::GeneralPurposeIPDU")};
inline const Core::Serializer<NetworkPDU, Config::NetworkPDU> networkPDUSerializer{
    Core::SerializerKeys::Of("Communication::NetworkPDU")};
inline const Core::Serializer<GeneralPurposePDU, Config::GeneralPurposePDU> generalPurposePDUSerializer{
    Core::SerializerKeys::Of("Communication::GeneralPurposePDU")};
inline const Core::Serializer<NetworkManagementPDU, Config::NetworkManagementPDU> networkManagementPDUSerializer{
    Core::SerializerKeys::Of("Communication::NetworkManagementPDU")};
inline const Core::Serializer<SecuredIPDU, Config::SecuredIPDU> securedIPDUSerializer{
    Core::SerializerKeys::Of("Communication::SecuredIPDU")};
inline const Core::Serializer<UserDefinedPDU, Config::UserDefinedPDU> userDefinedPDUSerializer{
    Core::SerializerKeys::Of("Communication::UserDefinedPDU")};

} // namespace Communication
