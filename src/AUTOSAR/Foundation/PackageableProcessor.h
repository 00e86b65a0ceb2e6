#pragma once
// The base of the element processors, and what every processor's build step shares: the
// reading of SHORT-NAME, LONG-NAME, DESC and the UUID attribute, initialising an imported
// object, the package path, the reference rule and the shared enumeration readers.

#include "AUTOSAR/Foundation/ARXMLImpl.h"
#include "Core/Logger.h"
#include "Core/UUID.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"
#include "morvadelle/tarqo/rpc/Core/Localization.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/BaseType.pb.h"

#include <tinyxml2.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Core {
class ResolverObject;
}

namespace AUTOSAR::Foundation {

// The first "UUID" attribute with a value, from `first` on, as a UUID (text that is not a UUID
// gives the name-based UUID of the text); none when there is no such attribute.
std::optional<Core::UUID> ReadUUIDAttribute(const tinyxml2::XMLAttribute* first);

// Reads the children every packageable element has. A derived processor handles the tags it
// knows in its own VisitEnter and passes every other element here: SHORT-NAME (the last one
// wins; a view into the parsed file, which lives until the load ends), the L-4 entries of any
// element the walk reaches as LONG-NAME and the L-2 entries as DESC; every other element's
// subtree is skipped. One processor reads one element and builds one object, on the load
// task's thread.
class PackageableProcessor : public tinyxml2::XMLVisitor {
public:
	explicit PackageableProcessor(ARXMLImpl* document) : document(document) {}

	bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first) override;

	// Takes the UUID attribute of the processor's own element (see ReadUUIDAttribute).
	void ReadUUID(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* first);
	// Moves the collected entries to the end of the target's localisations.
	void FillLongName(morvadelle::tarqo::rpc::Core::LocalizableString& target);
	void FillDesc(morvadelle::tarqo::rpc::Core::LocalizableString& target);

	// The path of enclosing names, each followed by "/": the reference text of an object the
	// import makes is this + the object's ID.
	static std::string PackagePath(const ARXMLImpl& document);
	// Initialises an imported object with the load's application and creation parameters. A
	// UUID another object already has is logged (Warning, "ARXML") and replaced by a random
	// one; every other failure passes to the caller.
	static void InitializeObject(ARXMLImpl* document, const std::shared_ptr<Core::ResolverObject>& object,
	                             std::string_view name, std::optional<Core::UUID> uuid);
	// The reference text of an ARXML reference: empty for a null or empty text, else the
	// document's reference root, "/" unless the text starts with one, and the text.
	static std::string ReferenceText(const ARXMLImpl& document, const char* text);

	std::string_view ShortName() const noexcept { return shortName; }
	const std::optional<Core::UUID>& UUID() const noexcept { return uuid; }

protected:
	// Adds the object to the load's current package.
	void AddToCurrentPackage(const std::shared_ptr<Core::ResolverObject>& object) const;
	// The common build step of an element kind: nothing without a SHORT-NAME; else the names
	// and description go into the message, and the object made from it is initialised and
	// added to the current package (errors as BuildObject says for the kind).
	template <typename Object, typename Message>
	std::shared_ptr<Object> BuildInPackage(std::string_view kind, Message& message);
	// The build step without names: nothing without a SHORT-NAME; else the object made from
	// the message is initialised (with the UUID read, if any), added to the current package
	// when `inPackage`, and handed to `finish`; errors as BuildObject says for the kind.
	template <typename Object, typename Message, typename Finish>
	std::shared_ptr<Object> Create(std::string_view kind, const Message& message, bool inPackage, Finish&& finish);
	template <typename Object, typename Message>
	std::shared_ptr<Object> Create(std::string_view kind, const Message& message, bool inPackage) {
		return Create<Object>(kind, message, inPackage, [](Object&) {});
	}

	ARXMLImpl* document;
	std::string_view shortName;
	std::optional<Core::UUID> uuid;
	std::vector<morvadelle::tarqo::rpc::Core::StringLocalization> longNames;
	std::vector<morvadelle::tarqo::rpc::Core::StringLocalization> descriptions;
};

// A reference message (one string field `Ref`) by the reference rule.
template <typename Reference>
Reference MakeRef(const ARXMLImpl& document, const char* text) {
	Reference reference;
	if (text && *text)
		reference.set_ref(PackageableProcessor::ReferenceText(document, text));
	return reference;
}

// Sets a reference field from a reference element's text by the reference rule, replacing its
// value; `field` returns the field's mutable message and is not called for an element without
// text, which changes nothing (the field stays absent when it was).
template <typename Field>
void ReadRef(const ARXMLImpl& document, const tinyxml2::XMLElement& element, Field&& field) {
	if (const char* text = element.GetText())
		*field() = MakeRef<std::remove_pointer_t<decltype(field())>>(document, text);
}

morvadelle::tarqo::rpc::Communication::Directions ParseCommunicationDirection(const char* text);
morvadelle::tarqo::rpc::Runtime::ByteOrders ParseByteOrder(const char* text);

// Whether the build errors of an object kind ("Unit", ...) are logged and the object skipped,
// rather than ending the import.
bool CatchesBuildErrors(std::string_view kind);

// Runs a build step of an object kind. For the kinds that catch, a standard exception becomes
// the Warning "Failed to compile " + name + ": " + its text under "ARXML " + kind, and the
// result is empty; for the others (and for every non-standard exception) the error goes on.
template <typename Build>
auto BuildObject(std::string_view kind, std::string_view name, Build&& build) -> decltype(build()) {
	if (!CatchesBuildErrors(kind))
		return build();
	try {
		return build();
	} catch (const std::exception& e) {
		Core::Log("ARXML " + std::string(kind)).w() << "Failed to compile " << name << ": " << e.what();
		return {};
	}
}

template <typename Object, typename Message>
std::shared_ptr<Object> PackageableProcessor::BuildInPackage(std::string_view kind, Message& message) {
	if (shortName.empty())
		return nullptr;
	FillLongName(*message.mutable_longname());
	FillDesc(*message.mutable_description());
	return Create<Object>(kind, message, true);
}

template <typename Object, typename Message, typename Finish>
std::shared_ptr<Object> PackageableProcessor::Create(std::string_view kind, const Message& message, bool inPackage,
                                                     Finish&& finish) {
	if (shortName.empty())
		return nullptr;
	return BuildObject(kind, shortName, [&] {
		std::shared_ptr<Object> object = Object::New(message);
		InitializeObject(document, object, shortName, uuid);
		if (inPackage)
			AddToCurrentPackage(object);
		finish(*object);
		return object;
	});
}

} // namespace AUTOSAR::Foundation
