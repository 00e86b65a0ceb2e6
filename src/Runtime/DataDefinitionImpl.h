#pragma once

#include "Runtime/DataDefinition.h"

#include <mutex>
#include <optional>

namespace Runtime {

class DataDefinitionImpl : public DataDefinition {
public:
	explicit DataDefinitionImpl(const Configuration& config) : DataDefinition(config) {}

	std::shared_ptr<Runtime::BaseType> BaseType() const override;
	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override;

private:
	// The compu method reference, set up by the first call that finds the field and reaches
	// the application. The resolver is held weakly: the application owns it.
	mutable std::mutex compuMethodMutex;
	mutable std::weak_ptr<Core::Resolver> compuMethodResolver;
	mutable std::optional<Core::URI> compuMethodURI;
	mutable std::weak_ptr<Runtime::CompuMethod> compuMethodCache;
};

} // namespace Runtime
