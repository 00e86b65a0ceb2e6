#pragma once

#include <memory>
#include <string_view>

namespace Core {
class Application;
class TaskInterface;
} // namespace Core

namespace AUTOSAR::Foundation {

class ARXML;

// The body of an ARXML load task: reads and parses the file through the IO module, makes and
// initialises the document (named after the file), walks the file into it and lets every
// imported channel attach the connectors its configuration names. With a null task nothing
// reports progress and nothing checks for cancellation. Every failure is an exception; no
// document is returned then.
std::shared_ptr<ARXML> LoadARXMLFile(Core::Application* app, std::string_view path, Core::TaskInterface* task,
                                     bool serialized, bool namespaced);

} // namespace AUTOSAR::Foundation
