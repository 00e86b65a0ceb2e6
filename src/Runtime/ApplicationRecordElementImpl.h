#pragma once

#include "Runtime/ApplicationRecordElement.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Runtime {

class ApplicationRecordElementImpl : public ApplicationRecordElement {
public:
	explicit ApplicationRecordElementImpl(const Configuration& config) : ApplicationRecordElement(config) {}

	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override;
	std::shared_ptr<Runtime::DataConstraint> DataConstraints() const override;
	// Appends to the element list; entries added before the type is found give way to the
	// type's elements then.
	void AddElement(std::shared_ptr<ImplementableDataType> element) override;
	// The elements of the element's type.
	std::vector<std::shared_ptr<ImplementableDataType>> Elements() const override;

	// The primitive, record or array data type the configuration names, of the named kind.
	std::shared_ptr<ImplementableDataType> ElementType() const;

private:
	DataTypeWalk::Remembered<Runtime::ImplementationDataType> implementationDataType;
	DataTypeWalk::Remembered<Runtime::CompuMethod> compuMethod;
	DataTypeWalk::Remembered<Runtime::DataConstraint> dataConstraint;
	mutable std::mutex elementsMutex;
	mutable bool elementsFilled = false;
	mutable std::vector<std::shared_ptr<ImplementableDataType>> elements;
	DataTypeWalk::Remembered<ImplementableDataType> elementType;
};

// The class of data type an element's type reference names.
enum class ElementKind { None, Primitive, Record, Array };

// The kind and text of the type reference of a record or array element's configuration.
template <typename Message>
std::pair<ElementKind, std::string> ElementTypeReference(const Message& config) {
	switch (config.TypeTRef_case()) {
	case Message::kApplicationPrimitiveDataType:
		return {ElementKind::Primitive, config.applicationprimitivedatatype().ref()};
	case Message::kApplicationRecordDataType: return {ElementKind::Record, config.applicationrecorddatatype().ref()};
	case Message::kApplicationArrayDataType: return {ElementKind::Array, config.applicationarraydatatype().ref()};
	default: return {ElementKind::None, std::string()};
	}
}

// The one data type of that class the reference text designates, or null.
std::shared_ptr<ImplementableDataType> FindElementType(Core::Resolver& resolver, ElementKind kind,
                                                       const std::string& ref);

} // namespace Runtime
