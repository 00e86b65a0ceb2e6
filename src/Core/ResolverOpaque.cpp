#include "Core/ResolverOpaque.h"

#include "Core/Serializer.h"

#include "morvadelle/tarqo/rpc/Core/Resolver.pb.h"

namespace Core {

namespace {

const Serializer<ResolverOpaque, ResolverOpaque::Opaque> serializer{SerializerKeys::Of("Core::ResolverOpaque")};

} // namespace

ResolverOpaque::ResolverOpaque(const Opaque& config) : configuration(std::make_unique<Opaque>(config)) {}

ResolverOpaque::~ResolverOpaque() = default;

std::shared_ptr<ResolverOpaque> ResolverOpaque::New(const Opaque& config) {
	return std::make_shared<ResolverOpaque>(config);
}

std::shared_ptr<ResolverOpaque> ResolverOpaque::New(std::string_view defaultVal) {
	Opaque config;
	config.set_value(std::string(defaultVal));
	return New(config);
}

const std::type_info& ResolverOpaque::GetTypeInfo() const {
	return typeid(ResolverOpaque);
}

const void* ResolverOpaque::GetMostDerived() const {
	return this;
}

MessagePtr ResolverOpaque::CloneConfiguration() const {
	std::lock_guard lock(configurationMutex);
	return std::make_unique<Opaque>(*configuration);
}

Object::ReaderLock ResolverOpaque::LockConfigurationRead() const {
	return ReaderLock(configurationMutex);
}

Object::WriterLock ResolverOpaque::LockConfigurationWrite() {
	return WriterLock(configurationMutex, &onConfigurationMutation);
}

ResolverObject::SerializeResult ResolverOpaque::Serialize() const {
	return CloneConfiguration();
}

ResolverOpaque& ResolverOpaque::assign(std::string_view s) {
	auto lock = LockConfigurationWrite();
	configuration->set_value(std::string(s));
	return *this;
}

std::string ResolverOpaque::GetValue() const {
	std::lock_guard lock(configurationMutex);
	return configuration->value();
}

} // namespace Core
