#include "python/Casters.h"

#include "Core/Crypto/x509Certificate.h"

#include <string>
#include <string_view>

namespace py = pybind11;

namespace tq {

void register_Core_Crypto_x509Certificate_StartDate(const NamespaceLookup& lookup) {
	namespace X = Core::Crypto::x509Certificate;
	auto& m = lookup("Core::Crypto::x509Certificate");
	m.def("StartDate", &X::StartDate, py::arg("certificatePath"), "");
	m.def("ExpirationDate", &X::ExpirationDate, py::arg("certificatePath"), "");
	m.def("CommonName", &X::CommonName, py::arg("certificatePath"), "");
	// The description of a rejected chain goes into a native copy of verificationInfo, which
	// Python does not see; the result tells whether the chain verified.
	m.def(
	    "IsValid",
	    [](std::string_view clientCertificatePath, std::string_view caCertificatePath, std::string verificationInfo) {
		    return X::IsValid(clientCertificatePath, caCertificatePath, verificationInfo);
	    },
	    py::arg("clientCertificatePath"), py::arg("caCertificatePath"), py::arg("verificationInfo"), "");
}

} // namespace tq
