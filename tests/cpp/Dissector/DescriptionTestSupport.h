#pragma once
// Descriptions for the tests: loading a text into hooks and dissecting bytes with them.

#include "Dissector/EngineImpl.h"
#include "Dissector/Message.h"
#include "Dissector/Tag.h"
#include "Dissector/TomlParser.h"
#include "TestFrames.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dissectortest {

// The hooks of a description text; empty when the load fails.
inline std::vector<std::shared_ptr<Dissector::Hook>> HooksOf(const std::string& text) {
	try {
		return Dissector::TomlParser::GenHooks(Dissector::TomlParser::ParseDescription(text, nullptr, false));
	} catch (...) {
		return {};
	}
}

// An engine holding the hooks, over a frame of unknown type (frame.protocol 65535).
inline std::shared_ptr<Dissector::Message> DissectWith(const std::vector<std::shared_ptr<Dissector::Hook>>& hooks,
                                                       std::vector<uint8_t> bytes) {
	auto engine = std::make_shared<Dissector::EngineImpl>();
	for (const auto& hook : hooks)
		engine->AddHook(hook);
	return engine->DissectFrame(PlainFrame(Frames::FrameType::Unknown, std::move(bytes)));
}

inline std::optional<uint64_t> ValueOf(const Dissector::Message& message, const std::string& tag) {
	auto value = message.GetFieldValue(*Dissector::Tag::New(tag));
	if (!value)
		return std::nullopt;
	return value->To<uint64_t>();
}

inline std::optional<uint64_t> StartOf(const Dissector::Message& message, const std::string& tag) {
	auto value = message.GetFieldStart(*Dissector::Tag::New(tag));
	return value ? std::optional<uint64_t>(value->To<uint64_t>()) : std::nullopt;
}

inline std::optional<uint64_t> EndOf(const Dissector::Message& message, const std::string& tag) {
	auto value = message.GetFieldEnd(*Dissector::Tag::New(tag));
	return value ? std::optional<uint64_t>(value->To<uint64_t>()) : std::nullopt;
}

// A description with one hook at "frame.payload" for unknown frames; `fields` is the TOML of
// the protocol table's "fields" (inline array of inline tables) and `extra` further keys of the
// root field.
inline std::string Described(const std::string& fields, const std::string& extra = "") {
	return "[setup]\nversion = \"2.1.0\"\n[[setup.hooks]]\nexpression = \"frame.protocol == 65535\"\n"
	       "location = \"frame.payload\"\n[setup.hooks.protocol]\nname = \"t\"\n" +
	       extra + "fields = " + fields + "\n";
}

} // namespace dissectortest
