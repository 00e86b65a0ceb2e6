#pragma once
// The EcuC configuration of one virtual AUTOSAR Classic ECU: one configuration message with a
// sub-message per basic-software module, shared by the ECU instance and all of its modules.
// The message is read and written under the configuration's recursive mutex (the lock operations
// of the resolver object); a change announces itself through OnConfigurationMutation after the
// mutex is released (on the writing thread). Modules copy what they need at build time and read
// their copies at run time.
//
// Elements refer to one another by EcuC reference strings ("#/CanIf/CanIfInitCfg/CanIfBufferCfg/3");
// ResolveReference matches one against a module's pattern, through a per-thread cache, and Index
// turns a captured group into a checked index.

#include "Core/Callback.h"
#include "Core/ResolverObject.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <regex>
#include <string_view>

namespace morvadelle::tarqo::rpc::AUTOSAR {
class ECUConfiguration;
}

namespace AUTOSAR::Classic {

class ECUConfiguration : public Core::ResolverObject {
public:
	using Message = morvadelle::tarqo::rpc::AUTOSAR::ECUConfiguration;

	// An empty configuration (of the implementation class the ECU instance requires).
	static std::shared_ptr<ECUConfiguration> New();
	static std::shared_ptr<ECUConfiguration> New(const Message& config);

	ECUConfiguration();
	~ECUConfiguration() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	Core::Callback<void()>& OnConfigurationMutation() override;
	ReaderLock LockConfigurationRead() const override;
	WriterLock LockConfigurationWrite() override;
	// Takes no lock: a caller that may run beside a writer holds LockConfigurationRead.
	Core::MessagePtr CloneConfiguration() const override;
	// A copy taken under the configuration lock.
	SerializeResult Serialize() const override;

	// The message; the caller holds a configuration lock (a write lock to change it).
	const Message& Configuration() const { return *message; }
	Message& MutableConfiguration() { return *message; }

	// The match of the whole reference against the pattern (the pattern's text keys the cache).
	// The match refers to a copy of the reference that lives as long as the calling thread.
	// std::runtime_error "Regex match failed while trying to resolve reference "<reference>""
	// when it does not match.
	static std::smatch ResolveReference(std::string_view reference, std::string_view pattern, const std::regex& regex);
	// The captured group of a resolved reference as an index into a list of `size` elements;
	// std::out_of_range naming the reference, the index and the size when it lies beyond the list.
	static std::size_t Index(const std::smatch& match, std::size_t group, std::size_t size);

private:
	Core::Callback<void()> onConfigurationMutation;
	mutable std::recursive_mutex configurationMutex;
	std::unique_ptr<Message> message;
};

// The class the factories create and the ECU instance and its modules require.
class ECUConfigurationImpl : public ECUConfiguration {
public:
	using ECUConfiguration::ECUConfiguration;
};

} // namespace AUTOSAR::Classic
