#pragma once
// The built-in UDS description for the tests: its hooks, an engine holding them, dissecting UDS
// bytes and walking the field tree as the message classes do.

#include "BuiltinDescriptionSupport.h"

#include "Dissector/Field.h"
#include "Dissector/FieldInstance.h"

namespace dissectortest {

inline std::filesystem::path UdsDescriptionPath() {
	return StagedFs() / "WDB/proto/iso14229-services.wdb";
}

// Loaded once: a description tree is only read while dissecting.
inline const std::vector<std::shared_ptr<Dissector::Hook>>& UdsHooks() {
	static const auto hooks = HooksOfFile(UdsDescriptionPath());
	return hooks;
}

inline std::shared_ptr<Dissector::EngineImpl> UdsEngine() {
	auto engine = std::make_shared<Dissector::EngineImpl>();
	for (const auto& hook : UdsHooks())
		engine->AddHook(hook);
	return engine;
}

// One message's bytes as the UDS layers hand them over: a frame of unknown type.
inline std::shared_ptr<Dissector::Message> DissectUds(Dissector::Engine& engine, std::vector<uint8_t> bytes) {
	return engine.DissectFrame(PlainFrame(Frames::FrameType::Unknown, std::move(bytes)));
}

// The first instance below `from` (never `from` itself) whose field has the short name, depth
// first in pre-order.
inline std::shared_ptr<const Dissector::FieldInstance> FindByShortName(const std::shared_ptr<const Dissector::FieldInstance>& from,
                                                                       const std::string& name) {
	if (!from)
		return nullptr;
	for (const auto& child : from->Children()) {
		auto* field = child ? child->FieldRef() : nullptr;
		if (field && field->ShortName() == name)
			return child;
		if (auto found = FindByShortName(child, name))
			return found;
	}
	return nullptr;
}

inline std::shared_ptr<const Dissector::FieldInstance> ChildAt(const std::shared_ptr<const Dissector::FieldInstance>& from,
                                                               size_t index) {
	if (!from)
		return nullptr;
	auto children = from->Children();
	return index < children.size() ? children[index] : nullptr;
}

// The root's "uds" instance, its second child (the content switch) and that one's first child.
inline std::shared_ptr<const Dissector::FieldInstance> MessageNode(const Dissector::Message& message) {
	auto root = message.RootField();
	auto uds = root ? root->GetChild(*Dissector::Tag::New("uds")) : nullptr;
	return ChildAt(ChildAt(uds, 1), 0);
}

inline std::optional<uint64_t> ValueOfInstance(const std::shared_ptr<const Dissector::FieldInstance>& instance) {
	if (!instance)
		return std::nullopt;
	auto value = instance->Value();
	return value ? std::optional<uint64_t>(value->To<uint64_t>()) : std::nullopt;
}

} // namespace dissectortest
