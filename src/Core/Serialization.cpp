#include "Core/Serialization.h"

namespace Core::Serialization {

namespace {

DeserializerMap& Registry() {
	// Never destroyed: registrations and lookups may come from static constructors and
	// destructors in any order.
	static auto* registry = new DeserializerMap();
	return *registry;
}

const Core::Version& ThisBuild() {
	static const Core::Version version = Core::Version::ThisBuild();
	return version;
}

} // namespace

CreationParameters::CreationParameters() : VersionCreatedWith(ThisBuild()) {}

const CreationParameters& CreationParameters::Default() {
	static const CreationParameters defaults;
	return defaults;
}

void RegisterDeserializer(std::string key, Deserializer deserializer) {
	Registry().try_emplace(std::move(key), std::move(deserializer));
}

const DeserializerMap& Deserializers() {
	return Registry();
}

} // namespace Core::Serialization
