#include "AUTOSAR/Foundation/PackageWalk.h"

#include "AUTOSAR/Foundation/ARXMLImpl.h"
#include "AUTOSAR/Foundation/ElementTable.h"
#include "AUTOSAR/Foundation/PackageableProcessor.h"
#include "Core/ResolverCollection.h"
#include "Core/Task.h"

#include <stdexcept>
#include <string_view>

namespace AUTOSAR::Foundation {

bool PackagesProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	std::string_view name = element.Value();
	if (name == "AR-PACKAGES")
		return true;
	if (name == "AR-PACKAGE") {
		PackageProcessor processor(document, parent);
		element.Accept(&processor);
		processor.Finish();
	}
	return false;
}

PackageProcessor::PackageProcessor(ARXMLImpl* document, Core::ResolverOwningCollection* parent)
    : document(document), parent(parent) {
	if (auto* task = document->RequireState().task)
		task->CheckCancel();
}

bool PackageProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) {
	std::string_view name = element.Value();
	if (name == "AR-PACKAGE") {
		uuid = ReadUUIDAttribute(first);
		return true;
	}
	if (name == "AR-PACKAGES") {
		subPackages = &element;
	} else if (name == "SHORT-NAME") {
		const char* text = element.GetText();
		if (!text || !*text)
			throw std::runtime_error("Empty AR-PACKAGE name");
		package = Core::ResolverOwningCollection::New();
		PackageableProcessor::InitializeObject(document, package, text, uuid);
	} else if (name == "ELEMENTS") {
		elements = &element;
	}
	return false;
}

void PackageProcessor::Finish() {
	if (!package)
		return;
	ARXMLImpl::LoadState& load = document->RequireState();
	if (load.task)
		load.task->SetStatus("Processing package " + package->ID());
	parent->LinkChild(package);
	{
		struct PackageGuard {
			ARXMLImpl* document;
			~PackageGuard() { document->PopPackage(); }
		};
		document->PushPackage(package);
		PackageGuard guard{document};
		if (elements) {
			ElementsProcessor processor(document);
			elements->Accept(&processor);
		}
		if (subPackages) {
			PackagesProcessor processor(document, package.get());
			subPackages->Accept(&processor);
		}
	}
	++load.processed;
	if (load.task)
		load.task->SetProgress(static_cast<float>(load.processed) / static_cast<float>(load.total));
}

bool ElementsProcessor::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) {
	const char* tag = element.Value();
	const ElementEntry* entry = FindElementEntry(tag);
	if (!entry)
		return false;
	if (entry->kind == ElementEntry::Kind::Elements)
		return true;
	if (entry->process)
		entry->process(*document, element);
	return false;
}

} // namespace AUTOSAR::Foundation
