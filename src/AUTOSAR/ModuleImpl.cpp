#include "AUTOSAR/ModuleImpl.h"

#include "AUTOSAR/Foundation/ARXML.h"
#include "AUTOSAR/Foundation/LoadARXMLFile.h"
#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ScheduledTask.h"
#include "Core/Serializer.h"
#include "Core/Task.h"
#include "Core/Tasks.h"

#include <string>

TARQO_MODULE_CREATOR(AUTOSAR)

namespace AUTOSAR {

namespace {

// A saved document reads back as an empty one. (The topology's own deserializer is registered
// by the unit that owns Communication::Topology.)
const Core::EmptySerializer<Foundation::ARXML, false> documentSerializer{
    Core::SerializerKeys::Of("AUTOSAR::Foundation::ARXML")};

} // namespace

const std::type_info& Module::GetTypeInfo() const {
	return typeid(Module);
}

const void* Module::GetMostDerived() const {
	return this;
}

std::shared_ptr<Core::Task<Module::LoadResult>> ModuleImpl::NewLoadARXMLTask(std::string_view path, bool serialized,
                                                                               bool namespaced) {
	Core::Application* app = GetApplication();
	return std::make_shared<Core::Task<LoadResult>>(
	    [app, path = std::string(path), serialized, namespaced](Core::TaskInterface* task) {
		    return Foundation::LoadARXMLFile(app, path, task, serialized, namespaced);
	    });
}

std::shared_ptr<Core::ScheduledTask<Module::LoadResult>> ModuleImpl::LoadARXML(std::string_view path, bool serialized,
                                                                                 bool namespaced) {
	auto tasks = LockApplication()->GetTasks();
	if (!tasks)
		throw std::runtime_error("Task manager not available");
	return tasks->StartTask(NewLoadARXMLTask(path, serialized, namespaced));
}

} // namespace AUTOSAR
