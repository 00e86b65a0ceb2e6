#pragma once

#include "Core/Callback.h"
#include "Core/ResolverObject.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace morvadelle::tarqo::rpc::Core {
class Opaque;
}

namespace Core {

// A string value which is stored in the Core Resolver
// and potentially saved, but not parsed by the Core.
class ResolverOpaque : public ResolverObject {
public:
	using Opaque = morvadelle::tarqo::rpc::Core::Opaque;

	explicit ResolverOpaque(const Opaque& config);
	~ResolverOpaque() override;

	// New, uninitialised objects holding the message, or the text as its value.
	static std::shared_ptr<ResolverOpaque> New(const Opaque& config);
	static std::shared_ptr<ResolverOpaque> New(std::string_view defaultVal);

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	MessagePtr CloneConfiguration() const override;
	Callback<void()>& OnConfigurationMutation() override { return onConfigurationMutation; }
	ReaderLock LockConfigurationRead() const override;
	WriterLock LockConfigurationWrite() override;
	SerializeResult Serialize() const override;

	// Replaces the value; fires OnConfigurationMutation even when it is unchanged.
	ResolverOpaque& assign(std::string_view s);
	std::string GetValue() const;

private:
	Callback<void()> onConfigurationMutation;
	mutable std::recursive_mutex configurationMutex;
	std::unique_ptr<Opaque> configuration;
};

} // namespace Core
