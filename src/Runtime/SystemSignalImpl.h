#pragma once

#include "Runtime/SystemSignal.h"

#include <mutex>
#include <optional>

namespace Runtime {

class SystemSignalImpl : public SystemSignal {
public:
	SystemSignalImpl() = default;
	explicit SystemSignalImpl(const Configuration& config) : SystemSignal(config) {}
	SystemSignalImpl(std::string_view description, ReadFunctionType read);

	// With a Definition in the configuration, also creates the data definition, links it as a
	// child and initialises it as the signal's ID followed by "DataDefinition".
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                const Core::Serialization::CreationParameters& params) override;

	UpdateMethods UpdateMethod() const override;
	// "Read function not supported" for a signal made without one.
	ReadFunctionType ReadFunction() const override;
	std::shared_ptr<DataDefinition> Definition() const override;

private:
	mutable std::mutex definitionMutex;
	std::shared_ptr<DataDefinition> definition;
	// Fixed at construction.
	const std::optional<ReadFunctionType> read;
};

} // namespace Runtime
