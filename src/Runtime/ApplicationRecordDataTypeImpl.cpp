#include "Runtime/ApplicationRecordDataTypeImpl.h"

#include "Runtime/ApplicationPrimitiveDataTypeImpl.h"
#include "Runtime/ImplementationDataType.h"

namespace Runtime {

std::shared_ptr<ApplicationRecordDataType> ApplicationRecordDataType::New(const Configuration& config) {
	return std::shared_ptr<ApplicationRecordDataType>(new ApplicationRecordDataTypeImpl(config));
}

std::shared_ptr<Runtime::ImplementationDataType> ApplicationRecordDataTypeImpl::ImplementationDataType() const {
	return implementationDataType.GetUnlessMissed([this] { return MappedImplementationDataType(*this); });
}


} // namespace Runtime
