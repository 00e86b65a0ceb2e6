#include "Core/ResolverObject.h"

#include "Core/Application.h"
#include "Core/Callback.h"
#include "Core/ObjectIDValidation.h"
#include "Core/ObjectLevels.h"
#include "Core/Resolver.h"
#include "Core/Rollback.h"
#include "Core/URI.h"

#include <functional>
#include <iostream>
#include <unordered_set>
#include <vector>

namespace Core {

namespace {

std::shared_ptr<Resolver> RequireResolver(std::shared_ptr<Resolver> resolver) {
	if (!resolver)
		throw std::runtime_error("The application has no resolver");
	return resolver;
}

} // namespace

ResolverObject::AlreadyInitializedException::AlreadyInitializedException(std::string_view id)
    : std::runtime_error("Object with ID " + std::string(id) + " already initialized") {}

ResolverObject::ResolverObject() : Linkable(false, false) {}

ResolverObject::~ResolverObject() {
	if (auto app = application.lock()) {
		if (auto resolver = app->GetResolver()) {
			try {
				resolver->Unregister(*this);
			} catch (...) {
				// Not registered there (after Clear, or in a replaced resolver).
			}
		}
	}
	stateSubscription.reset();
	configurationSubscription.reset();
}

const std::type_info& ResolverObject::GetTypeInfo() const {
	return typeid(ResolverObject);
}

const void* ResolverObject::GetMostDerived() const {
	return this;
}

uint32_t ResolverObject::GetObjectLevel() const {
	return ObjectLevel::CoreResolverObject;
}

bool ResolverObject::IsObjectLevel(uint32_t level) const {
	return level <= ObjectLevel::CoreResolverObject;
}

bool ResolverObject::ReadIdentity(std::string& idOut, Core::UUID& uuidOut) const {
	std::lock_guard lock(mutex);
	if (!InitializedLocked())
		return false;
	idOut = id;
	uuidOut = uuid;
	return true;
}

bool ResolverObject::InitializedLocked() const noexcept {
	return !application.expired();
}

void ResolverObject::ExpectInitializedLocked() const {
	if (!InitializedLocked())
		throw UninitializedException();
}

void ResolverObject::ExpectInitialized() const {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
}

std::shared_ptr<Application> ResolverObject::LockApplication() const {
	std::shared_ptr<Application> app;
	{
		std::lock_guard lock(mutex);
		app = application.lock();
	}
	if (!app)
		throw UninitializedException();
	return app;
}

std::shared_ptr<Resolver> ResolverObject::GetResolver() const {
	return LockApplication()->GetResolver();
}

void ResolverObject::Initialize(Application* app, std::string_view newID, std::optional<Core::UUID> newUUID,
                                const Serialization::CreationParameters& params) {
	InitializeIn(nullptr, app, newID, std::move(newUUID), params);
}

void ResolverObject::InitializeIn(Resolver* target, Application* app, std::string_view newID,
                                  std::optional<Core::UUID> newUUID, const Serialization::CreationParameters& params) {
	std::lock_guard initializing(initializeMutex);
	{
		std::lock_guard lock(mutex);
		if (InitializedLocked())
			throw AlreadyInitializedException(id);
	}
	if (!app)
		throw std::runtime_error("Cannot initialize object with null Application");

	Rollback undo("object initialization");
	auto owner = app->weak_from_this().lock();
	if (!owner)
		throw std::bad_weak_ptr();
	// Keeps the application alive until the initialisation ends.
	std::shared_ptr<Application> appShared(owner, app);

	undo.Push("set the object to uninitialized", [this] {
		std::lock_guard lock(mutex);
		application.reset();
	});
	{
		std::lock_guard lock(mutex);
		application = appShared;
	}

	ObjectIDValidation::ValidateOrThrow(newID);
	{
		std::lock_guard lock(mutex);
		SetIDLocked(ObjectIDValidation::Sanitize(newID));
		uuid = newUUID ? *newUUID : Core::UUID::Generate();
		serialized = params.ShouldBeSerialized;
	}
	modificationTriggersDirty.store(params.ModificationTriggersDirty, std::memory_order_relaxed);

	std::shared_ptr<Resolver> appResolver;
	if (!target)
		target = (appResolver = RequireResolver(appShared->GetResolver())).get();
	auto* resolver = target;
	if (params.ShouldBeSerialized && params.ModificationTriggersDirty)
		resolver->Dirty(true);

	undo.Push("reset the configuration mutation handler", [this] { configurationSubscription.reset(); });
	configurationSubscription =
	    Subscribe(OnConfigurationMutation(), NoConfigurationCallback(), &ResolverObject::MarkApplicationDirty);
	undo.Push("reset the state mutation handler", [this] { stateSubscription.reset(); });
	stateSubscription = Subscribe(OnStateMutation(), NoStateCallback(), &ResolverObject::HandleStateMutation);

	resolver->Register(std::static_pointer_cast<ResolverObject>(shared_from_this()));
	undo.Cancel();
}

CallbackHandle ResolverObject::Subscribe(Callback<void()>& callback, Callback<void()>& shared,
                                        void (ResolverObject::*handler)()) {
	// Objects without configuration or state share one callback that nothing fires for them:
	// subscribing to it would only grow its handler list.
	if (&callback == &shared)
		return nullptr;
	std::weak_ptr<ResolverObject> weak = std::static_pointer_cast<ResolverObject>(shared_from_this());
	return callback.Add([weak, handler] {
		if (auto self = weak.lock())
			((*self).*handler)();
	});
}

void ResolverObject::SetIDLocked(std::string newID) {
	id = std::move(newID);
	idHash = URI::HashID(id);
}

MessagePtr ResolverObject::CloneConfiguration() const {
	return nullptr;
}

MessagePtr ResolverObject::CloneConfigurationLite() const {
	return CloneConfiguration();
}

Callback<void()>& ResolverObject::NoConfigurationCallback() {
	// Never destroyed: objects may fire it while static destructors run at exit.
	static auto* callback = new Callback<void()>();
	return *callback;
}

Callback<void()>& ResolverObject::OnConfigurationMutation() {
	return NoConfigurationCallback();
}

Object::ReaderLock ResolverObject::LockConfigurationRead() const {
	throw std::logic_error("No configuration");
}

Object::WriterLock ResolverObject::LockConfigurationWrite() {
	throw std::logic_error("No configuration");
}

void ResolverObject::MarkApplicationDirty() {
	if (!ModificationTriggersDirty())
		return;
	std::shared_ptr<Application> app;
	{
		std::lock_guard lock(mutex);
		ExpectInitializedLocked();
		if (!serialized)
			return;
		app = application.lock();
	}
	if (!app)
		return;
	if (auto resolver = app->GetResolver())
		resolver->Dirty(true);
}

void ResolverObject::HandleStateMutation() {}

std::string ResolverObject::ID() const {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
	return id;
}

void ResolverObject::SetID(std::string_view newID) {
	ExpectInitialized();
	ObjectIDValidation::ValidateOrThrow(newID);
	auto sanitized = ObjectIDValidation::Sanitize(newID);
	auto resolver = GetResolver();
	if (!resolver) {
		std::lock_guard lock(mutex);
		SetIDLocked(std::move(sanitized));
		return;
	}
	// The registry entry and the stored ID change together under the resolver lock, so
	// concurrent renames cannot leave them apart.
	auto lock = resolver->LockExclusive();
	auto oldID = ID();
	try {
		resolver->Rename(*this, oldID, sanitized, lock);
	} catch (const Resolver::ObjectNotFoundException& e) {
		// Not registered (the registry was cleared): the object still takes the new name.
		std::cerr << "Resolver threw " << e.what() << " while renaming " << oldID << " to " << newID << "\n";
	}
	std::lock_guard objectLock(mutex);
	SetIDLocked(std::move(sanitized));
}

uint64_t ResolverObject::IDHash() const {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
	return idHash;
}

Core::UUID ResolverObject::UUID() const {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
	return uuid;
}

Application* ResolverObject::GetApplication() const {
	std::lock_guard lock(mutex);
	auto app = application.lock();
	if (!app)
		throw UninitializedException();
	return app.get();
}

bool ResolverObject::Serialized() const {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
	return serialized;
}

void ResolverObject::SetSerialized(bool value) {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
	serialized = value;
}

bool ResolverObject::MatchesID(uint64_t hash, std::string_view other) const {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
	return idHash == hash && id == other;
}

bool ResolverObject::MatchesSegment(uint64_t hash, std::string_view segmentID,
                                    const std::optional<Core::UUID>& segmentUUID) const {
	std::lock_guard lock(mutex);
	ExpectInitializedLocked();
	if (!Resolver::IDsMatch(segmentID, id) || !Resolver::IDHashesMatch(hash, idHash))
		return false;
	return !segmentUUID || *segmentUUID == uuid;
}

std::string ResolverObject::URITo(bool exact) const {
	if (exact) {
		std::lock_guard lock(mutex);
		ExpectInitializedLocked();
		return id + "@" + uuid.ToString();
	}
	auto resolver = RequireResolver(GetResolver());
	return resolver->URITo(std::static_pointer_cast<ResolverObject>(std::const_pointer_cast<Object>(shared_from_this())));
}

std::shared_ptr<ResolverObject> ResolverObject::operator[](std::string_view uri) const {
	auto resolver = RequireResolver(GetResolver());
	Core::URI parsed(uri);
	auto self = std::static_pointer_cast<ResolverObject>(std::const_pointer_cast<Object>(shared_from_this()));
	return resolver->ResolveWeak(self, std::move(parsed));
}

void ResolverObject::LinkChild(const std::shared_ptr<Linkable>& child) {
	auto resolver = GetResolver();
	if (!resolver)
		return;
	Linkable::LinkChild(child, Resolver::Lock(resolver->Mutex()));
}

void ResolverObject::UnlinkChild(const std::shared_ptr<Linkable>& child) {
	auto resolver = GetResolver();
	if (!resolver)
		return;
	Linkable::UnlinkChild(child, Resolver::Lock(resolver->Mutex()));
}

namespace {

using Relatives = std::vector<std::shared_ptr<Linkable>> (Linkable::*)() const;

// Searches the relatives of an object (directly, or transitively with a visited set that
// keeps cycles, self-links included, from looping).
bool SearchID(const ResolverObject& start, std::string_view id, Relatives relatives, bool transitive) {
	const auto hash = URI::HashID(id);
	std::unordered_set<const Linkable*> visited{&start};
	std::vector<std::shared_ptr<Linkable>> level = (start.*relatives)();
	while (!level.empty()) {
		std::vector<std::shared_ptr<ResolverObject>> candidates;
		for (auto& relative : level) {
			if (relative.get() == &start)
				continue;
			auto object = std::dynamic_pointer_cast<ResolverObject>(relative);
			if (!object)
				continue;
			if (object->MatchesID(hash, id))
				return true;
			candidates.push_back(std::move(object));
		}
		if (!transitive)
			return false;
		std::vector<std::shared_ptr<Linkable>> next;
		for (auto& candidate : candidates) {
			if (!visited.insert(candidate.get()).second)
				continue;
			auto more = ((*candidate).*relatives)();
			next.insert(next.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
		}
		level = std::move(next);
	}
	return false;
}

} // namespace

bool ResolverObject::HasParentWithID(std::string_view id) const {
	return SearchID(*this, id, &Linkable::Parents, false);
}

bool ResolverObject::HasChildWithID(std::string_view id) const {
	return SearchID(*this, id, &Linkable::Children, false);
}

bool ResolverObject::HasAncestorWithID(std::string_view id) const {
	return SearchID(*this, id, &Linkable::Parents, true);
}

bool ResolverObject::HasDescendantWithID(std::string_view id) const {
	return SearchID(*this, id, &Linkable::Children, true);
}

} // namespace Core
