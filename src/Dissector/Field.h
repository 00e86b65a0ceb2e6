#pragma once

#include "Dissector/FieldInstance.h"
#include "Dissector/Tag.h"

#include <memory>
#include <optional>
#include <string>

namespace Dissector {

class Dissecting;

// Something a dissection can find: a short name for displays, a long name and the tag that
// expressions, hooks and lookups use. Fields are built once and only read afterwards, from any
// thread.
class Field : public Core::Object {
public:
	virtual const std::string& ShortName() const = 0;
	virtual const std::string& LongName() const = 0;
	virtual std::shared_ptr<Dissector::Tag> Tag() const = 0;
	// The tags are equal (aliases count); a field without a tag equals nothing.
	virtual bool operator==(const Field& other) const = 0;
	virtual Dissector::Tag* TagRef() const = 0;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override { return this; }
};

// A field that dissects: it adds its protocol instance to the run, reads its part of the data
// and hands the run on to the protocol hooked at its payload location (see HandOver).
class Protocol : public Field {
public:
	virtual void Dissect(const std::shared_ptr<Dissecting>& dissecting) = 0;
};

// The instance of a protocol in one run. The GetChild* operations answer for the fields below
// it, never for the protocol itself.
class ProtocolInstance : public FieldInstance {
public:
	virtual std::optional<Core::Numeric> GetChildValue(const Dissector::Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetChildSize(const Dissector::Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetChildStart(const Dissector::Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetChildEnd(const Dissector::Tag& tag) const = 0;

	const std::type_info& GetTypeInfo() const override;
};

// Names and tag storage shared by the concrete fields (Interface = Field) and protocols
// (Interface = Protocol). The setters are for building; once runs use a field it is read only.
template <class Interface>
class FieldImpl : public Interface {
public:
	FieldImpl(std::string longName, std::string shortName, std::string tagText)
	    : shortName(std::move(shortName)), longName(std::move(longName)), tag(Dissector::Tag::New(std::move(tagText))) {}

	const std::string& ShortName() const override { return shortName; }
	const std::string& LongName() const override { return longName; }
	std::shared_ptr<Dissector::Tag> Tag() const override { return tag; }
	bool operator==(const Field& other) const override {
		auto otherTag = other.Tag();
		return tag && otherTag && *tag == *otherTag;
	}
	Dissector::Tag* TagRef() const override { return tag.get(); }

	virtual void SetShortName(const std::string& name) { shortName = name; }
	virtual void SetLongName(const std::string& name) { longName = name; }
	virtual void SetTag(const std::shared_ptr<Dissector::Tag>& newTag) { tag = newTag; }

private:
	std::string shortName;
	std::string longName;
	std::shared_ptr<Dissector::Tag> tag;
};

} // namespace Dissector
