#pragma once
// A hand-built dissection: a tree of field instances with values, and a message that finds an
// instance by tag anywhere in the tree (depth first).

#include "Dissector/Field.h"
#include "Dissector/FieldInstance.h"
#include "Dissector/Message.h"
#include "Dissector/Tag.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

class TestFieldInstance : public Dissector::FieldInstance {
public:
	// A leaf (value set) or a node (children added later); an empty tag text gives no field.
	static std::shared_ptr<TestFieldInstance> New(const std::string& tag, std::optional<Core::Numeric> value = {}) {
		auto instance = std::make_shared<TestFieldInstance>();
		if (!tag.empty())
			instance->field = std::make_shared<Dissector::FieldImpl<Dissector::Field>>(tag, tag, tag);
		instance->value = std::move(value);
		return instance;
	}
	std::shared_ptr<TestFieldInstance> Add(std::shared_ptr<TestFieldInstance> child) {
		children.push_back(child);
		return child;
	}

	std::shared_ptr<Dissector::Field> Field() const override { return field; }
	std::optional<Core::Numeric> Value() const override { return value; }
	std::string AsString(const FormatTypes&) const override { return {}; }
	std::shared_ptr<Dissector::Message> SourceMessage() const override { return nullptr; }
	std::shared_ptr<const FieldInstance> GetChild(const Dissector::Tag& tag) const override {
		for (const auto& child : children) {
			if (auto* own = child->FieldRef() ? child->FieldRef()->TagRef() : nullptr; own && Dissector::Tag::Equal(*own, tag))
				return child;
			if (auto found = child->GetChild(tag))
				return found;
		}
		return nullptr;
	}
	std::vector<std::shared_ptr<const FieldInstance>> Children() const override {
		return {children.begin(), children.end()};
	}
	Dissector::Field* FieldRef() const override { return field.get(); }

	std::shared_ptr<Dissector::Field> field;
	std::optional<Core::Numeric> value;
	std::vector<std::shared_ptr<TestFieldInstance>> children;
};

class TestMessage : public Dissector::Message {
public:
	static std::shared_ptr<TestMessage> New() { return std::make_shared<TestMessage>(); }

	std::shared_ptr<Dissector::FieldInstance> RootField() const override { return root; }
	const std::vector<std::shared_ptr<Frames::Frame>>& GetFrames() const override { return frames; }
	std::optional<Core::Numeric> GetFieldValue(const Dissector::Tag& tag) const override {
		auto instance = GetFieldInstance(tag);
		return instance ? instance->Value() : std::nullopt;
	}
	std::optional<Core::Numeric> GetFieldSize(const Dissector::Tag&) const override { return std::nullopt; }
	std::optional<Core::Numeric> GetFieldStart(const Dissector::Tag&) const override { return std::nullopt; }
	std::optional<Core::Numeric> GetFieldEnd(const Dissector::Tag&) const override { return std::nullopt; }
	std::shared_ptr<const Dissector::FieldInstance> GetFieldInstance(const Dissector::Tag& tag) const override {
		return root->GetChild(tag);
	}

	// A protocol node below the root with the given leaves.
	std::shared_ptr<TestFieldInstance> AddProtocol(const std::string& tag,
	                                               const std::vector<std::pair<std::string, Core::Numeric>>& leaves) {
		auto protocol = root->Add(TestFieldInstance::New(tag));
		for (const auto& [name, number] : leaves)
			protocol->Add(TestFieldInstance::New(name, number));
		return protocol;
	}

	std::shared_ptr<TestFieldInstance> root = TestFieldInstance::New("message");
	std::vector<std::shared_ptr<Frames::Frame>> frames;
};

} // namespace TestSupport
