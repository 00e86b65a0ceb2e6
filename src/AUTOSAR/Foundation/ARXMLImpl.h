#pragma once

#include "AUTOSAR/Foundation/ARXML.h"
#include "Core/Serialization.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}
namespace Core {
class TaskInterface;
}
namespace Runtime {
class CompuMethod;
}

namespace AUTOSAR::Foundation {

// The document and the state of its one load. `Load` runs on the load task's thread, which
// alone touches the load state; the processors of the import read and change it through the
// operations here and in PackageableProcessor.
class ARXMLImpl final : public ARXML {
public:
	// What every processor of a running load reads: the names of the enclosing packages and
	// elements, the prefix of every reference, the package whose elements are being built, and
	// what each imported object is initialised with.
	struct LoadState {
		uint64_t processed = 0;
		uint64_t total = 0;
		// Outermost first; PackagePath joins them.
		std::vector<std::string> NamePath;
		// The name the status texts show (the file name).
		std::string name;
		// "Packages", or the document's ID + "/Packages" in a namespaced load.
		std::string ReferenceRoot;
		// Null outside a package's ELEMENTS.
		std::shared_ptr<Core::ResolverOwningCollection> CurrentPackage;
		Core::Application* application = nullptr;
		Core::TaskInterface* task = nullptr;
		Core::Serialization::CreationParameters parameters;
		// The parsed file, kept for the views into it that processors hold while it loads.
		std::shared_ptr<tinyxml2::XMLDocument> xml;
		// The compu methods of this load whose unit reference found no unit when they were
		// made; looked up again once every package is read.
		std::vector<std::shared_ptr<Runtime::CompuMethod>> UnitlessCompuMethods;
	};

	ARXMLImpl() = default;
	~ARXMLImpl() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Initialises the resolver part, then finds or creates the children "Packages" and
	// "Topology". Fails with std::bad_weak_ptr when the document is not in shared ownership.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	// The type name only: a saved document reads back empty.
	SerializeResult Serialize() const override;

	std::shared_ptr<Communication::Topology> Topology() const override { return topology; }
	std::shared_ptr<Core::ResolverOwningCollection> Packages() const override { return packages; }

	// Checks the root element, counts the packages and walks every AR-PACKAGES of the root.
	// The load state lives only while this runs: whatever ends the load removes it.
	void Load(const std::shared_ptr<tinyxml2::XMLDocument>& document, std::string_view name,
	          Core::Application* application, Core::TaskInterface* task, bool namespaced);

	// Holds a load state for its scope (Load makes one; tests of single processors may too):
	// processed 0, the reference root and path set from the document's ID, no current package.
	// Whichever way the scope ends, no state viewing the parsed file outlives it.
	class LoadScope {
	public:
		LoadScope(ARXMLImpl& document, const std::shared_ptr<tinyxml2::XMLDocument>& xml, std::string_view name,
		          Core::Application* application, Core::TaskInterface* task, bool namespaced);
		~LoadScope();
		LoadScope(const LoadScope&) = delete;
		LoadScope& operator=(const LoadScope&) = delete;

	private:
		ARXMLImpl& document;
	};

	// The state of the running load; null outside Load.
	LoadState* State() const noexcept { return state.get(); }
	// The running load's state, or a std::logic_error outside Load.
	LoadState& RequireState() const;

	// Makes the package current and appends its ID to the path; PopPackage undoes both (the
	// current package becomes null, not the enclosing one).
	void PushPackage(const std::shared_ptr<Core::ResolverOwningCollection>& package);
	void PopPackage();
	// Appends a name to the path / removes the last entry; see PathGuard.
	void PushName(std::string_view name);
	void PopName();

private:
	std::unique_ptr<LoadState> state;
	std::shared_ptr<Core::ResolverOwningCollection> packages;
	std::shared_ptr<Communication::Topology> topology;
};

// Holds one name on the document's path for its scope, so the path is right again whichever
// way the scope is left.
class PathGuard {
public:
	PathGuard(ARXMLImpl& document, std::string_view name) : document(document) { document.PushName(name); }
	~PathGuard() { document.PopName(); }
	PathGuard(const PathGuard&) = delete;
	PathGuard& operator=(const PathGuard&) = delete;

private:
	ARXMLImpl& document;
};

} // namespace AUTOSAR::Foundation
