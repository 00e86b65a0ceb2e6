#include "AUTOSAR/Foundation/ARXMLImpl.h"

#include "AUTOSAR/Foundation/PackageWalk.h"
#include "Communication/Topology.h"
#include "Core/Logger.h"
#include "Core/ReferenceResolution.h"
#include "Core/ResolverCollection.h"
#include "Core/SerializerKeys.h"
#include "Core/Task.h"
#include "Runtime/CompuMethod.h"

#include <tinyxml2.h>

#include <stdexcept>

namespace AUTOSAR::Foundation {

namespace {

// Counts the AR-PACKAGE elements reached through AUTOSAR, AR-PACKAGES and AR-PACKAGE elements;
// nothing inside ELEMENTS or any other child is looked at.
class PackageCounter : public tinyxml2::XMLVisitor {
public:
	explicit PackageCounter(uint64_t* counter) : counter(counter) {}
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute*) override {
		std::string_view name = element.Value();
		if (name == "AR-PACKAGE") {
			++*counter;
			return true;
		}
		return name == "AR-PACKAGES" || name == "AUTOSAR";
	}
	bool VisitExit(const tinyxml2::XMLElement&) override { return true; }

private:
	uint64_t* counter;
};

} // namespace

std::shared_ptr<ARXML> ARXML::New() {
	return std::make_shared<ARXMLImpl>();
}

ARXMLImpl::~ARXMLImpl() {
	state.reset();
	topology.reset();
	packages.reset();
}

const std::type_info& ARXMLImpl::GetTypeInfo() const {
	return typeid(ARXML);
}

const void* ARXMLImpl::GetMostDerived() const {
	return static_cast<const ARXMLImpl*>(this);
}

void ARXMLImpl::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                           const Core::Serialization::CreationParameters& params) {
	ResolverObject::Initialize(app, id, uuid, params);
	// The document's topology owns what it holds.
	auto children = FindOrCreateChildren(app, params, "Packages", true);
	packages = std::move(children.collection);
	topology = std::move(children.topology);
}

Core::SerializeResult ARXMLImpl::Serialize() const {
	const auto& key = Core::SerializerKeys::Of("AUTOSAR::Foundation::ARXML");
	return std::string(key.package) + "." + std::string(key.name);
}

ARXMLImpl::LoadState& ARXMLImpl::RequireState() const {
	if (!state)
		throw std::logic_error("The ARXML document is not loading");
	return *state;
}

void ARXMLImpl::Load(const std::shared_ptr<tinyxml2::XMLDocument>& document, std::string_view name,
                     Core::Application* application, Core::TaskInterface* task, bool namespaced) {
	const tinyxml2::XMLElement* root = document ? document->FirstChildElement() : nullptr;
	if (!root || std::string_view(root->Value()) != "AUTOSAR")
		throw std::runtime_error("Not an ARXML file");

	LoadScope scope(*this, document, name, application, task, namespaced);
	LoadState& load = *state;
	if (task) {
		task->SetIndeterminate();
		task->SetStatus("Counting packages in " + load.name);
	}
	PackageCounter counter(&load.total);
	root->Accept(&counter);
	if (task) {
		task->SetProgress(0.0f);
		task->SetStatus("Building topology from " + load.name);
	}

	bool walked = false;
	for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
		if (std::string_view(child->Value()) != "AR-PACKAGES")
			continue;
		walked = true;
		PackagesProcessor processor(this, packages.get());
		child->Accept(&processor);
	}
	if (!walked)
		Core::Log("ARXML").w() << "No AR-PACKAGES in " << load.name << "; AUTOSAR 3.x files are not supported";

	// A unit may be defined after the compu methods that name it.
	for (const auto& method : load.UnitlessCompuMethods)
		method->ResolveUnitReference();
}

ARXMLImpl::LoadScope::LoadScope(ARXMLImpl& document, const std::shared_ptr<tinyxml2::XMLDocument>& xml,
                                 std::string_view name, Core::Application* application, Core::TaskInterface* task,
                                 bool namespaced)
    : document(document) {
	auto state = std::make_unique<LoadState>();
	state->name = std::string(name);
	state->application = application;
	state->task = task;
	state->parameters = Core::Serialization::CreationParameters::Default();
	state->parameters.ShouldBeSerialized = document.Serialized();
	state->xml = xml;
	std::string id = document.ID();
	if (namespaced) {
		state->ReferenceRoot = id + "/Packages";
		state->NamePath = {id, "Packages"};
	} else {
		state->ReferenceRoot = "Packages";
		state->NamePath = {"Packages"};
	}
	document.state = std::move(state);
}

ARXMLImpl::LoadScope::~LoadScope() {
	document.state.reset();
}

void ARXMLImpl::PushPackage(const std::shared_ptr<Core::ResolverOwningCollection>& package) {
	LoadState& load = RequireState();
	load.NamePath.push_back(package->ID());
	load.CurrentPackage = package;
}

void ARXMLImpl::PopPackage() {
	LoadState& load = RequireState();
	if (!load.NamePath.empty())
		load.NamePath.pop_back();
	load.CurrentPackage.reset();
}

void ARXMLImpl::PushName(std::string_view name) {
	RequireState().NamePath.emplace_back(name);
}

void ARXMLImpl::PopName() {
	if (state && !state->NamePath.empty())
		state->NamePath.pop_back();
}

} // namespace AUTOSAR::Foundation
