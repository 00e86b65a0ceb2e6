#pragma once

#include <memory>
#include <string_view>

namespace tinyxml2 {
class XMLDocument;
}
namespace Core {
class TaskInterface;
}

namespace IO {
class Filesystem;
class Module;
}

namespace IO::Util {

// Loads and parses an XML file; a syntax error fails with tinyxml2's error text.
std::shared_ptr<tinyxml2::XMLDocument> LoadXMLDocument(Filesystem& fs, std::string_view fsPath, Core::TaskInterface* task = nullptr);
// The same for a path the IO module resolves, without a task.
std::shared_ptr<tinyxml2::XMLDocument> LoadXMLDocument(Module& io, std::string_view path);

} // namespace IO::Util
