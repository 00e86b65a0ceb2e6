#pragma once

#include "Dissector/Dissecting.h"
#include "Dissector/Field.h"
#include "Dissector/Message.h"

#include <array>
#include <memory>

namespace Dissector {

// One field of a protocol written in code, as a row of the protocol's field table.
template <class FieldId>
struct BuiltinFieldSpec {
	FieldId id;
	const char* tag;
	const char* shortName;
	const char* longName;
	FieldInstance::FormatTypes defaultFormat;
};

// The field objects of a field table, made once by the protocol (function-local static).
template <class FieldId, size_t N>
std::array<std::shared_ptr<FieldImpl<Field>>, N> MakeFieldObjects(const std::array<BuiltinFieldSpec<FieldId>, N>& specs) {
	std::array<std::shared_ptr<FieldImpl<Field>>, N> made;
	for (size_t i = 0; i < N; ++i)
		made[i] = std::make_shared<FieldImpl<Field>>(specs[i].longName, specs[i].shortName, specs[i].tag);
	return made;
}

// The tags of a protocol's field objects, in table order, for comparisons without chasing
// the objects.
template <size_t N>
std::array<const Tag*, N> FieldTags(const std::array<std::shared_ptr<FieldImpl<Field>>, N>& objects) {
	std::array<const Tag*, N> tags;
	for (size_t i = 0; i < N; ++i)
		tags[i] = objects[i]->TagRef();
	return tags;
}

// Base of the instances of the protocols written in code: views of the run's frame that cover
// no bits, so positions and sizes are empty.
template <class Base>
class FrameViewInstance : public Base {
public:
	explicit FrameViewInstance(std::shared_ptr<Dissecting> run) : run(std::move(run)) {}
	std::shared_ptr<Message> SourceMessage() const override { return Message::New(run); }

protected:
	std::shared_ptr<Dissecting> run;
};

class FrameViewProtocolInstance : public FrameViewInstance<ProtocolInstance> {
public:
	using FrameViewInstance::FrameViewInstance;
	std::optional<Core::Numeric> GetChildSize(const Tag&) const override { return std::nullopt; }
	std::optional<Core::Numeric> GetChildStart(const Tag&) const override { return std::nullopt; }
	std::optional<Core::Numeric> GetChildEnd(const Tag&) const override { return std::nullopt; }
};

// What the protocols written in code do in Dissect: add their instance, hand over at their
// payload location.
template <class Instance>
void AddInstanceAndHandOver(const std::shared_ptr<Dissecting>& run, const Tag& payload) {
	run->AddProtocolInstance(std::make_shared<Instance>(run));
	HandOver(run, payload);
}

} // namespace Dissector
