#include "Communication/PDUKinds.h"

#include "Communication/ISignalToIPDUMapping.h"
#include "Core/ReferenceResolution.h"

namespace Communication {

namespace {

template <typename Impl, typename Config>
std::shared_ptr<Impl> Make(const Config& config) {
	return std::make_shared<Impl>(config);
}

} // namespace

std::shared_ptr<DiagnosticIPDU> DiagnosticIPDU::New(const Configuration& c) { return Make<DiagnosticIPDUImpl>(c); }
std::shared_ptr<GeneralPurposeIPDU> GeneralPurposeIPDU::New(const Configuration& c) {
	return Make<GeneralPurposeIPDUImpl>(c);
}
std::shared_ptr<NetworkPDU> NetworkPDU::New(const Configuration& c) { return Make<NetworkPDUImpl>(c); }
std::shared_ptr<GeneralPurposePDU> GeneralPurposePDU::New(const Configuration& c) {
	return Make<GeneralPurposePDUImpl>(c);
}
std::shared_ptr<NetworkManagementPDU> NetworkManagementPDU::New(const Configuration& c) {
	return Make<NetworkManagementPDUImpl>(c);
}
std::shared_ptr<SecuredIPDU> SecuredIPDU::New(const Configuration& c) { return Make<SecuredIPDUImpl>(c); }
std::shared_ptr<UserDefinedPDU> UserDefinedPDU::New(const Configuration& c) { return Make<UserDefinedPDUImpl>(c); }

std::vector<std::shared_ptr<ISignalToIPDUMapping>> NetworkManagementPDUImpl::Mappings() const {
	// The texts are copied under the lock and resolved after it.
	auto refs = ReadConfiguration([](const Configuration& c) { return c.mappingrefs(); });
	auto resolver = RequireResolver();
	return Core::ResolveReferences<ISignalToIPDUMapping>(*resolver, refs, false, false);
}

} // namespace Communication
