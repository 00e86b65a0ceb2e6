#pragma once

#include "Core/Linkable.h"
#include "Core/Serialization.h"
#include "Core/UUID.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace Core {

class Application;
class Resolver;

// Base class for objects that can be resolved and serialized: a linkable object (parents and
// children held weakly) with an ID, a UUID and a weak binding to one application, registered
// in that application's resolver. Created bare, usable only after Initialize.
class ResolverObject : public Linkable {
public:
	class UninitializedException : public std::runtime_error {
	public:
		UninitializedException() : std::runtime_error("Uninitialized object or parent application destroyed") {}
	};
	class AlreadyInitializedException : public std::runtime_error {
	public:
		explicit AlreadyInitializedException(std::string_view id);
	};

	// The object's setup entry: nothing (not written), a type name (written without
	// configuration) or an owned configuration message.
	using SerializeResult = Core::SerializeResult;

	ResolverObject();
	~ResolverObject() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	uint32_t GetObjectLevel() const override;
	bool IsObjectLevel(uint32_t level) const override;

	// Link changes run under the resolver's exclusive lock.
	void LinkChild(const std::shared_ptr<Linkable>& child) override;
	void UnlinkChild(const std::shared_ptr<Linkable>& child) override;

	// Binds the object to the application, validates and stores the ID, stores the UUID (a
	// random one when none is given) and registers the object. On failure the object is left
	// uninitialised. Overrides call this first.
	virtual void Initialize(Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                        const Serialization::CreationParameters& params = Serialization::CreationParameters::Default());
	virtual MessagePtr CloneConfiguration() const;
	virtual MessagePtr CloneConfigurationLite() const;
	virtual Callback<void()>& OnConfigurationMutation();
	virtual ReaderLock LockConfigurationRead() const;
	virtual SerializeResult Serialize() const = 0;
	virtual WriterLock LockConfigurationWrite();
	// Marks the application dirty when the object is serialised and its modifications count.
	virtual void MarkApplicationDirty();
	virtual void HandleStateMutation();

	void ExpectInitialized() const;

	std::string ID() const;
	// Renames the object: validated, sanitised and moved in the resolver's registry.
	void SetID(std::string_view newID);
	uint64_t IDHash() const;
	Core::UUID UUID() const;
	// Does not keep the application alive.
	Application* GetApplication() const;
	bool Serialized() const;
	void SetSerialized(bool serialized);
	bool ModificationTriggersDirty() const noexcept { return modificationTriggersDirty.load(std::memory_order_relaxed); }
	void SetModificationTriggersDirty(bool value) noexcept {
		modificationTriggersDirty.store(value, std::memory_order_relaxed);
	}

	// The object's URI; with exact true its ID and UUID, which designate this object only.
	std::string URITo(bool exact = false) const;
	// The one object the URI designates below this one.
	std::shared_ptr<ResolverObject> operator[](std::string_view uri) const;

	bool HasParentWithID(std::string_view id) const;
	bool HasChildWithID(std::string_view id) const;
	bool HasAncestorWithID(std::string_view id) const;
	bool HasDescendantWithID(std::string_view id) const;

	// Whether the object's ID is the given one (hash, then text). Requires initialisation.
	bool MatchesID(uint64_t hash, std::string_view id) const;
	// The same, also requiring the UUID when one is given.
	bool MatchesSegment(uint64_t hash, std::string_view id, const std::optional<Core::UUID>& uuid) const;

protected:
	// The application, or UninitializedException.
	std::shared_ptr<Application> LockApplication() const;
	// The resolver of the application, or empty when the application has released it;
	// UninitializedException when the object is not initialised.
	std::shared_ptr<Resolver> GetResolver() const;

	// The process-wide callback that OnConfigurationMutation returns for objects without
	// configuration.
	static Callback<void()>& NoConfigurationCallback();

private:
	friend class Resolver;

	// Initialize, registering in the given resolver (or the application's when null).
	void InitializeIn(Resolver* resolver, Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                  const Serialization::CreationParameters& params);
	// The ID and UUID without the initialisation check; false when uninitialised.
	bool ReadIdentity(std::string& idOut, Core::UUID& uuidOut) const;
	bool InitializedLocked() const noexcept;
	void ExpectInitializedLocked() const;
	void SetIDLocked(std::string id);
	// A handle of a handler on one of this object's own mutation callbacks that calls the
	// member function; none for the shared callback of objects without configuration or state.
	std::unique_ptr<std::shared_ptr<const void>> Subscribe(Callback<void()>& callback, Callback<void()>& shared,
	                                                       void (ResolverObject::*handler)());

	// Serialises Initialize calls; taken before the resolver lock, never under it.
	std::mutex initializeMutex;
	// Guards the fields below.
	mutable std::mutex mutex;
	std::weak_ptr<Application> application;
	std::string id;
	uint64_t idHash = 0;
	Core::UUID uuid = Core::UUID::Nil();
	bool serialized = false;
	std::atomic<bool> modificationTriggersDirty{false};
	// Handles of this object's handlers on its own mutation callbacks (Core::CallbackHandle).
	std::unique_ptr<std::shared_ptr<const void>> configurationSubscription;
	std::unique_ptr<std::shared_ptr<const void>> stateSubscription;
};

} // namespace Core
