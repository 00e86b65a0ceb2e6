#include "Communication/DataType.h"

#include <stdexcept>

namespace Communication {

namespace {

template <typename T>
class Concrete final : public T {
public:
	explicit Concrete(const typename T::Configuration& config) : T(config) {}
};

} // namespace

std::shared_ptr<StdCPPImplementationDataType> StdCPPImplementationDataType::New(const Configuration& config) {
	return std::make_shared<Concrete<StdCPPImplementationDataType>>(config);
}

std::shared_ptr<CPPImplementationDataTypeElement> CPPImplementationDataTypeElement::New(const Configuration& config) {
	return std::make_shared<Concrete<CPPImplementationDataTypeElement>>(config);
}

Runtime::Traceable::ReadFunctionType CPPImplementationDataTypeElement::ReadFunction() const {
	throw std::runtime_error("Read function not supported");
}

} // namespace Communication
