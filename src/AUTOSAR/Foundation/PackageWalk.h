#pragma once
// The walk of the AR-PACKAGES / AR-PACKAGE tree of a document into package collections, and
// the visitor of a package's ELEMENTS. All of it runs on the load task's thread.

#include "Core/UUID.h"

#include <tinyxml2.h>

#include <memory>
#include <optional>

namespace Core {
class ResolverOwningCollection;
}

namespace AUTOSAR::Foundation {

class ARXMLImpl;

// Visits one AR-PACKAGES element: each AR-PACKAGE child becomes a package of the parent
// collection.
class PackagesProcessor : public tinyxml2::XMLVisitor {
public:
	PackagesProcessor(ARXMLImpl* document, Core::ResolverOwningCollection* parent)
	    : document(document), parent(parent) {}
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	bool VisitExit(const tinyxml2::XMLElement&) override { return true; }

private:
	ARXMLImpl* document;
	Core::ResolverOwningCollection* parent;
};

// Visits one AR-PACKAGE element and its direct children; Finish then builds the package's
// elements and its sub-packages. Constructing it is the load's cancellation point.
class PackageProcessor : public tinyxml2::XMLVisitor {
public:
	PackageProcessor(ARXMLImpl* document, Core::ResolverOwningCollection* parent);
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	bool VisitExit(const tinyxml2::XMLElement&) override { return true; }
	void Finish();

private:
	ARXMLImpl* document;
	Core::ResolverOwningCollection* parent;
	std::shared_ptr<Core::ResolverOwningCollection> package;
	const tinyxml2::XMLElement* elements = nullptr;
	const tinyxml2::XMLElement* subPackages = nullptr;
	std::optional<Core::UUID> uuid;
};

// Visits the ELEMENTS of one package: each direct child whose tag the element table lists is
// read and built by that tag's processor; any other child is passed over without a word.
class ElementsProcessor : public tinyxml2::XMLVisitor {
public:
	explicit ElementsProcessor(ARXMLImpl* document) : document(document) {}
	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;
	bool VisitExit(const tinyxml2::XMLElement&) override { return true; }

private:
	ARXMLImpl* document;
};

} // namespace AUTOSAR::Foundation
