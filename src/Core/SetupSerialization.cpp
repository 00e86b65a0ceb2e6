// Saving an application's object tree into a setup message, and building it again from one.
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Core/Resolver.h"
#include "Core/ResolverObject.h"
#include "Core/Serialization.h"
#include "Core/Task.h"

#include "morvadelle/tarqo/rpc/Core/Application.pb.h"

#include <functional>
#include <list>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace Core::Serialization {

namespace rpc = morvadelle::tarqo::rpc::Core;

namespace {

constexpr const char* Tag = "Serialization";

} // namespace

std::unique_ptr<rpc::Application> Serialize(Application& app, const SerializeOptions& options, TaskInterface* task) {
	auto setup = std::make_unique<rpc::Application>();
	setup->set_versioncreatedwith(Application::Version().ToString());
	if (auto modules = app.GetModuleManager())
		for (auto& name : modules->LoadedModules())
			setup->add_loadedmodules(name);
	if (task) {
		task->SetProgress(0.0f);
		task->SetStatus("Serializing objects");
	}
	auto resolver = app.GetResolver();
	if (!resolver)
		throw std::runtime_error("Resolver was not found");

	struct Pending {
		std::shared_ptr<ResolverObject> object;
		rpc::ResolverObject entry;
	};
	// Declared before the lock: the references they hold are dropped after it is released.
	std::vector<std::shared_ptr<Linkable>> kept;
	std::vector<Pending> pending;
	{
		auto lock = resolver->LockExclusive();
		std::unordered_set<const ResolverObject*> visited;
		std::function<void(const std::shared_ptr<ResolverObject>&)> visit = [&](const std::shared_ptr<ResolverObject>& object) {
			if (!visited.insert(object.get()).second)
				return;
			if (object->Serialized() || options.SerializeAll) {
				Pending written{object, {}};
				written.entry.set_id(object->ID());
				written.entry.set_uuid(object->UUID().ToString());
				written.entry.set_suppressdirty(!object->ModificationTriggersDirty());
				auto parents = object->Parents();
				kept.insert(kept.end(), parents.begin(), parents.end());
				for (auto& linkable : parents) {
					auto parent = std::dynamic_pointer_cast<ResolverObject>(linkable);
					if (!parent)
						continue;
					// A parent's entry precedes its children's.
					visit(parent);
					written.entry.add_parents(resolver->URITo(parent, lock));
				}
				pending.push_back(std::move(written));
			}
			if (task)
				task->CheckCancel();
		};
		resolver->ForEachRegisteredObject(visit, task, lock);
	}

	// The objects produce their entries outside the resolver lock: an object's Serialize may be
	// written in Python.
	for (auto& [object, entry] : pending) {
		auto result = object->Serialize();
		if (auto* type = std::get_if<std::string>(&result)) {
			entry.set_type(*type);
		} else if (auto* message = std::get_if<MessagePtr>(&result); message && *message) {
			entry.mutable_config()->PackFrom(**message);
		} else {
			Log(Tag).w() << "Object " << entry.id() << " did not serialize to an expected type";
			continue;
		}
		*setup->add_objects() = std::move(entry);
	}
	return setup;
}

void Deserialize(Application& app, const rpc::Application& setup, TaskInterface* task) {
	auto resolver = app.GetResolver();
	if (!resolver)
		throw std::runtime_error("Resolver was not found");

	struct Created {
		std::shared_ptr<ResolverObject> object;
		std::string id;
		Core::UUID uuid;
		bool suppressDirty;
	};
	struct PendingLink {
		std::string_view parent;
		std::shared_ptr<ResolverObject> child;
	};
	std::vector<Created> created;
	std::list<PendingLink> links;

	// Phase 1: every object of the setup is made before any is registered.
	if (task) {
		task->SetStatus("Deserializing objects");
		task->SetProgress(0.0f);
	}
	const auto& deserializers = Deserializers();
	const auto entries = static_cast<float>(setup.objects_size());
	float handled = 0;
	for (const auto& entry : setup.objects()) {
		[&] {
			for (const auto& parent : entry.parents()) {
				auto existing = resolver->Query(parent + "/" + entry.id());
				if (!existing.empty()) {
					Log(Tag).d() << "Not re-creating existing object " << existing.front()->ID();
					return;
				}
			}
			const google::protobuf::Any* configuration = nullptr;
			DeserializerMap::const_iterator found;
			if (entry.has_config()) {
				configuration = &entry.config();
				found = deserializers.find(configuration->type_url());
				if (found == deserializers.end()) {
					Log(Tag).w() << "Encountered unknown typed object " << configuration->type_url()
					             << " when deserializing, skipping";
					return;
				}
			} else if (entry.Typed_case() == rpc::ResolverObject::kType && !entry.type().empty()) {
				// A type names a class without configuration; a type URL (the key of a class
				// that needs its configuration) is no such name.
				const auto& type = entry.type();
				found = type.find('/') == std::string::npos ? deserializers.find(type) : deserializers.end();
				if (found == deserializers.end()) {
					Log(Tag).w() << "Encountered unknown empty object " << type << " when deserializing, skipping";
					return;
				}
			} else {
				Log(Tag).w() << "Encountered unknown object when deserializing, skipping";
				return;
			}
			auto object = found->second(configuration);
			if (!object)
				return;
			for (const auto& parent : entry.parents())
				links.push_back({parent, object});
			created.push_back({std::move(object), entry.id(), Core::UUID(entry.uuid()), entry.suppressdirty()});
		}();
		if (task) {
			task->CheckCancel();
			task->SetProgress(++handled / entries);
		}
	}

	// Phase 2: every object is registered before any link is made.
	if (task) {
		task->SetStatus("Initializing objects");
		task->SetProgress(0.0f);
	}
	CreationParameters params;
	params.CreationType = CreationParameters::Type::Deserialized;
	params.VersionCreatedWith = Core::Version::FromString(setup.versioncreatedwith());
	params.ShouldBeSerialized = true;
	params.ProgressTask = task;
	const auto objects = static_cast<float>(created.size());
	float initialized = 0;
	// An object that failed to initialise is not linked anywhere.
	std::unordered_set<const ResolverObject*> failed;
	for (auto& c : created) {
		if (task)
			task->SetStatus("Initializing " + c.id);
		params.ModificationTriggersDirty = !c.suppressDirty;
		try {
			c.object->Initialize(&app, c.id, c.uuid, params);
		} catch (const std::exception& e) {
			Log(Tag).e() << "Failed to initialize " << c.id << ": " << e.what();
			failed.insert(c.object.get());
		} catch (...) {
			Log(Tag).e() << "Failed to initialize " << c.id << ": Unknown Exception";
			failed.insert(c.object.get());
		}
		if (task) {
			task->CheckCancel();
			task->SetProgress(++initialized / objects);
		}
	}

	// Phase 3: links, in passes until one makes no progress (a parent may be reachable only
	// through links made in a later pass).
	links.remove_if([&](const PendingLink& link) { return failed.count(link.child.get()) != 0; });
	if (task) {
		task->SetStatus("Linking objects");
		task->SetProgress(0.0f);
	}
	const auto total = static_cast<float>(links.size());
	float made = 0;
	for (bool progress = true; progress && !links.empty();) {
		progress = false;
		for (auto it = links.begin(); it != links.end();) {
			try {
				resolver->Resolve(it->parent)->LinkChild(it->child);
			} catch (const Resolver::ObjectNotFoundException&) {
				++it;
				continue;
			}
			it = links.erase(it);
			progress = true;
			if (task) {
				task->CheckCancel();
				task->SetProgress(++made / total);
			}
		}
	}
	for (const auto& link : links)
		Log(Tag).w() << "Missing reference: " << link.parent;
}

} // namespace Core::Serialization
