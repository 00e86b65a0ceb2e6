#include "AUTOSAR/Foundation/LoadARXMLFile.h"

#include "AUTOSAR/Foundation/ARXMLImpl.h"
#include "Communication/Channel.h"
#include "Communication/Topology.h"
#include "Core/Application.h"
#include "Core/ModuleManager.h"
#include "Core/ResolverCollection.h"
#include "Core/Task.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "IO/Util/XML.h"

#include <tinyxml2.h>

#include <stdexcept>
#include <vector>

namespace AUTOSAR::Foundation {

std::shared_ptr<ARXML> LoadARXMLFile(Core::Application* app, std::string_view path, Core::TaskInterface* task,
                                     bool serialized, bool namespaced) {
	if (!app)
		throw std::runtime_error("Cannot load an ARXML file without an application");
	auto manager = app->GetModuleManager();
	auto io = manager ? std::dynamic_pointer_cast<IO::Module>(manager->GetModule("IO")) : nullptr;
	if (!io)
		throw std::runtime_error("IO module not available");
	auto [filesystem, inner] = io->ResolveFilesystemPath(path);
	auto xml = IO::Util::LoadXMLDocument(*filesystem, inner, task);
	if (task)
		task->CheckCancel();

	auto document = std::make_shared<ARXMLImpl>();
	std::string id = filesystem->GetFilenameOfPath(inner);
	auto parameters = Core::Serialization::CreationParameters::Default();
	parameters.ShouldBeSerialized = serialized;
	document->Initialize(app, id, std::nullopt, parameters);
	document->Load(xml, id, app, task, namespaced);
	xml.reset();

	// Connectors are attached outside the collection's lock.
	std::vector<std::shared_ptr<Communication::Channel>> channels;
	if (auto collection = document->Topology() ? document->Topology()->Channels() : nullptr) {
		for (auto& child : collection->Children())
			if (auto channel = std::dynamic_pointer_cast<Communication::Channel>(child))
				channels.push_back(std::move(channel));
	}
	for (auto& channel : channels)
		channel->ConnectAutoAttachConnectors(false);
	return document;
}

} // namespace AUTOSAR::Foundation
