#include "IO/Util/XML.h"

#include <tinyxml2.h>

#include <stdexcept>
#include <string>

#include "Core/BytesView.h"
#include "Core/Task.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "IO/Util/Util.h"

namespace IO::Util {

std::shared_ptr<tinyxml2::XMLDocument> LoadXMLDocument(Filesystem& fs, std::string_view fsPath, Core::TaskInterface* task) {
	std::string name = fs.GetFilenameOfPath(fsPath);
	if (task)
		task->SetStatus("Loading " + name + " into memory");
	std::shared_ptr<tinyxml2::XMLDocument> document;
	{
		Core::BytesView bytes = LoadFile(fs, fsPath);
		document = std::make_shared<tinyxml2::XMLDocument>();
		if (task) {
			task->SetStatus("Parsing " + name);
			task->SetIndeterminate();
		}
		if (document->Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != tinyxml2::XML_SUCCESS)
			throw std::runtime_error(document->ErrorStr());
	}
	return document;
}

std::shared_ptr<tinyxml2::XMLDocument> LoadXMLDocument(Module& io, std::string_view path) {
	auto [fs, inner] = io.ResolveFilesystemPath(path);
	return LoadXMLDocument(*fs, inner);
}

} // namespace IO::Util
