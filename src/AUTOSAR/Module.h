#pragma once

#include "Core/Module.h"

#include <memory>
#include <string_view>

namespace Core {
template <typename T>
class Task;
template <typename T>
class ScheduledTask;
} // namespace Core

namespace AUTOSAR::Foundation {
class ARXML;
}

namespace AUTOSAR {

// The AUTOSAR module: turns the path of an AUTOSAR XML file into a task whose result is the
// imported document (AUTOSAR::Foundation::ARXML). It keeps no state of its own and contributes
// nothing to a saved setup.
//
// `serialized` is the ShouldBeSerialized creation parameter of the document and of every object
// it imports; `namespaced` puts the document's ID in front of the package paths of its
// references, so that two documents with the same package names stay apart.
class Module : public Core::Module {
public:
	using LoadResult = std::shared_ptr<Foundation::ARXML>;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// The load task, made and not started; fails on a module that is not initialised.
	virtual std::shared_ptr<Core::Task<LoadResult>> NewLoadARXMLTask(std::string_view path, bool serialized,
	                                                                 bool namespaced) = 0;
	// The load task, running on a thread of its own and listed in the application's tasks.
	virtual std::shared_ptr<Core::ScheduledTask<LoadResult>> LoadARXML(std::string_view path, bool serialized,
	                                                                   bool namespaced) = 0;
};

} // namespace AUTOSAR
