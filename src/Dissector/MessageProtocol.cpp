#include "Dissector/MessageProtocol.h"

#include "Dissector/Dissecting.h"
#include "Dissector/Message.h"
#include "Frames/Frame.h"

namespace Dissector {

namespace {

using FieldId = MessageProtocol::FieldId;

const Frames::Frame* FrameOf(const Dissecting& run) {
	const auto& frames = run.GetFrames();
	return frames.empty() ? nullptr : frames.front().get();
}

// A field instance's value (type u16, length u64, time u64), or, for hook conditions and
// message lookups, the protocol instance's child value (type int32, length u64, time int64).
std::optional<Core::Numeric> FieldValue(const Dissecting& run, FieldId id, bool asChild = false) {
	const Frames::Frame* frame = FrameOf(run);
	if (!frame)
		return std::nullopt;
	switch (id) {
	case FieldId::Protocol: {
		auto type = static_cast<uint16_t>(frame->GetType().GetEnum());
		return asChild ? Core::Numeric(int32_t{type}) : Core::Numeric(type);
	}
	case FieldId::Length:
		return Core::Numeric(static_cast<uint64_t>(frame->Data().size()));
	case FieldId::Timestamp: {
		int64_t nanos = frame->Timestamp().NanosSince1Jan2007().count();
		return asChild ? Core::Numeric(nanos) : Core::Numeric(static_cast<uint64_t>(nanos));
	}
	default:
		return std::nullopt;
	}
}

} // namespace

class MessageProtocol::FieldInstance final : public FrameViewInstance<Dissector::FieldInstance> {
public:
	FieldInstance(std::shared_ptr<Dissecting> run, const FieldSpec& spec) : FrameViewInstance(std::move(run)), spec(spec) {}

	std::shared_ptr<Dissector::Field> Field() const override { return FieldObject(spec.id); }
	std::optional<Core::Numeric> Value() const override { return FieldValue(*run, spec.id); }
	const FormatTypes& DefaultFormat() const override { return spec.defaultFormat; }
	std::string AsString(const FormatTypes& format) const override {
		const Frames::Frame* frame = FrameOf(*run);
		switch (spec.id) {
		case FieldId::Protocol:
			return frame ? Frames::FrameType::TypeToString(frame->GetType().GetEnum()) : "????";
		case FieldId::Timestamp:
			return frame ? frame->Timestamp().ToString() : "????";
		default:
			return NumericAsString(format, *this);
		}
	}
	std::shared_ptr<const Dissector::FieldInstance> GetChild(const Dissector::Tag&) const override { return nullptr; }
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override { return {}; }
	Dissector::Field* FieldRef() const override { return FieldObject(spec.id).get(); }

private:
	const FieldSpec& spec;
};

class MessageProtocol::MessageProtocolInstance final : public FrameViewProtocolInstance {
public:
	using FrameViewProtocolInstance::FrameViewProtocolInstance;

	std::shared_ptr<Dissector::Field> Field() const override { return Instance(); }
	std::optional<Core::Numeric> Value() const override { return Core::Numeric(int32_t{0}); }
	std::string AsString(const FormatTypes&) const override { return "Message"; }
	std::shared_ptr<const Dissector::FieldInstance> GetChild(const Dissector::Tag& tag) const override {
		const auto& tags = Tags();
		for (const auto& spec : Fields)
			if (Dissector::Tag::Equal(*tags[static_cast<size_t>(spec.id)], tag))
				return std::make_shared<MessageProtocol::FieldInstance>(run, spec);
		return nullptr;
	}
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override {
		std::vector<std::shared_ptr<const Dissector::FieldInstance>> children;
		for (const auto& spec : Fields)
			children.push_back(std::make_shared<MessageProtocol::FieldInstance>(run, spec));
		return children;
	}
	Dissector::Field* FieldRef() const override { return Instance().get(); }

	std::optional<Core::Numeric> GetChildValue(const Dissector::Tag& tag) const override {
		const auto& tags = Tags();
		for (const auto& spec : Fields) {
			if (spec.id == FieldId::Network)
				break;
			if (Dissector::Tag::Equal(*tags[static_cast<size_t>(spec.id)], tag))
				return FieldValue(*run, spec.id, true);
		}
		return std::nullopt;
	}
};

MessageProtocol::MessageProtocol() : FieldImpl("Frame", "Frame", "frame") {}

const std::array<std::shared_ptr<FieldImpl<Field>>, MessageProtocol::Fields.size()>& MessageProtocol::FieldObjects() {
	static const auto objects = MakeFieldObjects(Fields);
	return objects;
}

const std::array<const Dissector::Tag*, MessageProtocol::Fields.size()>& MessageProtocol::Tags() {
	static const auto tags = FieldTags(FieldObjects());
	return tags;
}

const std::shared_ptr<FieldImpl<Field>>& MessageProtocol::FieldObject(FieldId id) {
	return FieldObjects()[static_cast<size_t>(id)];
}

const std::shared_ptr<MessageProtocol>& MessageProtocol::Instance() {
	static const std::shared_ptr<MessageProtocol> protocol = std::make_shared<MessageProtocol>();
	return protocol;
}

const Dissector::Tag& MessageProtocol::PayloadTag() {
	static const std::shared_ptr<Dissector::Tag> tag = Dissector::Tag::New("frame.payload");
	return *tag;
}

void MessageProtocol::Dissect(const std::shared_ptr<Dissecting>& dissecting) {
	AddInstanceAndHandOver<MessageProtocolInstance>(dissecting, PayloadTag());
}

} // namespace Dissector
