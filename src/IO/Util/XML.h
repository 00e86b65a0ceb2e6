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
}

namespace IO::Util {

// Loads and parses an XML file; a syntax error fails with tinyxml2's error text.
std::shared_ptr<tinyxml2::XMLDocument> LoadXMLDocument(Filesystem& fs, std::string_view fsPath, Core::TaskInterface* task = nullptr);

} // namespace IO::Util
