#include "Runtime/SystemSignalGroupImpl.h"

#include "Runtime/SystemSignal.h"

#include <stdexcept>

namespace Runtime {

std::shared_ptr<SystemSignalGroup> SystemSignalGroup::New() {
	return std::shared_ptr<SystemSignalGroup>(new SystemSignalGroupImpl());
}

std::shared_ptr<SystemSignalGroup> SystemSignalGroup::New(const Configuration& config) {
	return std::shared_ptr<SystemSignalGroup>(new SystemSignalGroupImpl(config));
}

std::shared_ptr<SystemSignalGroup> SystemSignalGroup::New(std::string_view description) {
	Configuration config;
	config.mutable_description()->add_localizations()->set_value(std::string(description));
	return New(config);
}

Traceable::ReadFunctionType SystemSignalGroup::ReadFunction() const {
	throw std::runtime_error("Read function not supported");
}

std::string SystemSignalGroup::LongName() const {
	return InPreferredLanguage([](const Configuration& config) { return config.longname(); });
}

std::string SystemSignalGroup::Description() const {
	return InPreferredLanguage([](const Configuration& config) { return config.description(); });
}

std::vector<std::shared_ptr<SystemSignal>> SystemSignalGroupImpl::Signals() const {
	auto resolver = RequireResolver();
	// The references are copied, so that no lookup runs under the configuration lock.
	auto references = ReadConfiguration([](const Configuration& config) { return config.signals(); });
	return Core::ResolveReferences<SystemSignal>(*resolver, references, false, false);
}

} // namespace Runtime
