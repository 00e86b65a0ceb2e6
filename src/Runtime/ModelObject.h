#pragma once
// The frame every class of the system data model is built on: a resolver object that carries
// exactly one configuration message of the Runtime schema, guarded by a recursive lock and
// written only while the object is constructed.

#include "Core/Application.h"
#include "Core/Callback.h"
#include "Core/ReferenceResolution.h"
#include "Core/Resolver.h"
#include "Core/ResolverObject.h"
#include "Core/URI.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace morvadelle::tarqo::rpc::Runtime {
}

namespace Runtime {

namespace Config = morvadelle::tarqo::rpc::Runtime;

// Interface is the public class Python and the resolver see; Base is Core::ResolverObject or
// another interface of the model; Message is the configuration message.
template <typename Interface, typename Base, typename Message>
class ModelObject : public Base {
public:
	using Configuration = Message;

	const std::type_info& GetTypeInfo() const override { return typeid(Interface); }
	const void* GetMostDerived() const override { return static_cast<const Interface*>(this); }

	Core::MessagePtr CloneConfiguration() const override { return std::make_unique<Message>(CopyConfiguration()); }
	Core::Callback<void()>& OnConfigurationMutation() override { return onConfigurationMutation; }
	Core::Object::ReaderLock LockConfigurationRead() const override {
		return Core::Object::ReaderLock(configurationMutex);
	}
	Core::Object::WriterLock LockConfigurationWrite() override {
		return Core::Object::WriterLock(configurationMutex, &onConfigurationMutation);
	}
	Core::SerializeResult Serialize() const override { return CloneConfiguration(); }

	// A copy of the configuration, taken under the configuration lock.
	Message CopyConfiguration() const {
		std::lock_guard lock(configurationMutex);
		return configuration;
	}
	// Calls read with the configuration under the configuration lock and returns its result.
	template <typename F>
	decltype(auto) ReadConfiguration(F&& read) const {
		std::lock_guard lock(configurationMutex);
		return read(static_cast<const Message&>(configuration));
	}

protected:
	ModelObject() = default;
	explicit ModelObject(const Message& config) {
		// Fires the mutation callback once on release; nothing can be subscribed yet.
		Core::Object::WriterLock lock(configurationMutex, &onConfigurationMutation);
		configuration.CopyFrom(config);
	}

	// A localised text of the configuration (field picks it) in the application's preferred
	// language; UninitializedException without a living application.
	template <typename Field>
	std::string InPreferredLanguage(Field&& field) const {
		auto app = this->LockApplication();
		return app->SelectLanguage(ReadConfiguration(std::forward<Field>(field)));
	}

	// The resolver of the object's application; UninitializedException when the object is not
	// initialised or its application (or the application's resolver) is gone.
	std::shared_ptr<Core::Resolver> RequireResolver() const {
		auto resolver = this->GetResolver();
		if (!resolver)
			throw Core::ResolverObject::UninitializedException();
		return resolver;
	}

	Core::Callback<void()> onConfigurationMutation;
	mutable std::recursive_mutex configurationMutex;
	Message configuration;
};

// A value built by the first call of Get that succeeds and only read afterwards. Callers that
// ask at the same time all receive the one complete value; a build that throws leaves it
// unbuilt for the next call.
template <typename T>
class BuiltOnce {
public:
	template <typename Build>
	const T& Get(Build&& build) const {
		if (built.load(std::memory_order_acquire))
			return value;
		std::lock_guard lock(mutex);
		if (!built.load(std::memory_order_relaxed)) {
			value = build();
			built.store(true, std::memory_order_release);
		}
		return value;
	}

private:
	mutable std::mutex mutex;
	mutable std::atomic<bool> built{false};
	mutable T value{};
};

// The one object of class T that the reference text designates, or null when the text is no
// valid URI or designates nothing, several objects of class T or only objects of other
// classes. Other errors pass.
template <typename T>
std::shared_ptr<T> FindLenient(Core::Resolver& resolver, std::string_view ref) {
	try {
		return Core::FindOne<T>(resolver, Core::URI(ref));
	} catch (const Core::URI::InvalidURIException&) {
	} catch (const Core::Resolver::Exception&) {
	} catch (const std::bad_cast&) {
	}
	return nullptr;
}

} // namespace Runtime
