#pragma once

#include "Core/Version.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace google::protobuf {
class Any;
}
namespace morvadelle::tarqo::rpc::Core {
class Application;
}

namespace Core {

class Application;
class ResolverObject;
class TaskInterface;

// The basis of saving and loading application object data: how objects came to be, and the
// process-wide registry of functions that build objects from setup entries.
namespace Serialization {

struct CreationParameters {
	enum class Type : int32_t { Created = 0, Deserialized = 1, Reinitialized = 2 };

	// Created by the running program's version.
	CreationParameters();

	Type CreationType = Type::Created;
	Core::Version VersionCreatedWith;
	bool ShouldBeSerialized = false;
	bool ModificationTriggersDirty = true;
	// The setup being loaded, when a module is loaded for one (not owned).
	const morvadelle::tarqo::rpc::Core::Application* Setup = nullptr;
	// The task of the load that creates the object (not owned).
	TaskInterface* ProgressTask = nullptr;

	// Created, the running program's version, not serialised, modifications mark dirty.
	static const CreationParameters& Default();
};

// Builds a new object from a setup entry's configuration (null for entries without one).
using Deserializer = std::function<std::shared_ptr<ResolverObject>(const google::protobuf::Any*)>;
using DeserializerMap = std::unordered_map<std::string, Deserializer>;

// Registers a deserializer under its key: the configuration message's type URL, or
// package + "." + type name for classes without configuration. The first registration of a
// key wins; later ones are ignored.
void RegisterDeserializer(std::string key, Deserializer deserializer);

// The registry, filled during static initialisation and read-only afterwards.
const DeserializerMap& Deserializers();

struct SerializeOptions {
	// Write every live registered object, whether or not it is marked to be serialised.
	bool SerializeAll = false;
};

// Writes the application's objects into a new setup message, every parent before its children.
// Fails with std::runtime_error "Resolver was not found" when the application has no resolver.
std::unique_ptr<morvadelle::tarqo::rpc::Core::Application> Serialize(Application& app, const SerializeOptions& options,
                                                                      TaskInterface* task = nullptr);

// Creates the objects of a setup message, initialises them and links them to their parents.
// Entries that cannot be used are logged and skipped; failures that end the load are thrown.
void Deserialize(Application& app, const morvadelle::tarqo::rpc::Core::Application& setup, TaskInterface* task = nullptr);

} // namespace Serialization

} // namespace Core
