#include "Dissector/CANProtocol.h"

#include "Dissector/Dissecting.h"
#include "Dissector/Message.h"
#include "Frames/CANFrame.h"

namespace Dissector {

namespace {

using FieldId = CANProtocol::FieldId;

const Frames::CANFrame* CANFrameOf(const Dissecting& run) {
	const auto& frames = run.GetFrames();
	return frames.empty() ? nullptr : Frames::InterfaceCast<Frames::CANFrame>(frames.front().get());
}

Core::Numeric Flag(bool b) {
	return Core::Numeric(int32_t{b ? 1 : 0});
}

std::optional<Core::Numeric> FieldValue(const Dissecting& run, FieldId id) {
	const Frames::CANFrame* frame = CANFrameOf(run);
	if (!frame)
		return std::nullopt;
	switch (id) {
	case FieldId::FDF:
		return Flag(frame->IsCANFD());
	case FieldId::ArbID:
		return Core::Numeric(uint32_t{frame->ArbID()});
	case FieldId::DLC:
		return Core::Numeric(uint8_t{frame->DLC()});
	case FieldId::RemoteFrame:
		return Flag(frame->IsRemote());
	case FieldId::BitRateSwitch:
		return Flag(frame->BaudrateSwitch());
	default:
		return Flag(frame->IsExtended());
	}
}

const CANProtocol::FieldSpec& Spec(FieldId id) {
	return CANProtocol::Fields[static_cast<size_t>(id)];
}

bool Names(const Dissector::Tag& tag, FieldId id, const std::array<const Dissector::Tag*, CANProtocol::Fields.size()>& tags) {
	return Dissector::Tag::Equal(*tags[static_cast<size_t>(id)], tag);
}

StateTable TwoStates(const char* zero, const char* one) {
	StateTable table;
	table.emplace(Core::Numeric(int32_t{0}), FieldInstance::State(Core::Numeric(int32_t{0}), zero));
	table.emplace(Core::Numeric(int32_t{1}), FieldInstance::State(Core::Numeric(int32_t{1}), one));
	return table;
}

} // namespace

class CANProtocol::FieldInstance final : public FrameViewInstance<Dissector::FieldInstance> {
public:
	FieldInstance(std::shared_ptr<Dissecting> run, FieldId id) : FrameViewInstance(std::move(run)), id(id) {}

	std::shared_ptr<Dissector::Field> Field() const override { return FieldObject(id); }
	std::optional<Core::Numeric> Value() const override { return FieldValue(*run, id); }
	const FormatTypes& DefaultFormat() const override { return Spec(id).defaultFormat; }
	std::string AsString(const FormatTypes& format) const override {
		if (id == FieldId::FDF)
			return NamedNumericAsString(format, *this, CANTypeStates());
		if (id == FieldId::ArbIDType)
			return NamedNumericAsString(format, *this, IDTypeStates());
		return NumericAsString(format, *this);
	}
	std::shared_ptr<const Dissector::FieldInstance> GetChild(const Dissector::Tag&) const override { return nullptr; }
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override {
		switch (id) {
		case FieldId::FDF: {
			auto fd = Value();
			auto child = fd && !fd->IsZero() ? FieldId::BitRateSwitch : FieldId::RemoteFrame;
			return {std::make_shared<CANProtocol::FieldInstance>(run, child)};
		}
		case FieldId::ArbID:
			return {std::make_shared<CANProtocol::FieldInstance>(run, FieldId::ArbIDType)};
		default:
			return {};
		}
	}
	Dissector::Field* FieldRef() const override { return FieldObject(id).get(); }

private:
	FieldId id;
};

class CANProtocol::CANProtocolInstance final : public FrameViewProtocolInstance {
public:
	using FrameViewProtocolInstance::FrameViewProtocolInstance;

	std::shared_ptr<Dissector::Field> Field() const override { return Instance(); }
	std::optional<Core::Numeric> Value() const override { return std::nullopt; }
	std::string AsString(const FormatTypes&) const override { return {}; }
	std::shared_ptr<const Dissector::FieldInstance> GetChild(const Dissector::Tag& tag) const override {
		const auto& tags = Tags();
		for (auto id : children)
			if (Names(tag, id, tags))
				return std::make_shared<CANProtocol::FieldInstance>(run, id);
		return nullptr;
	}
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override {
		std::vector<std::shared_ptr<const Dissector::FieldInstance>> made;
		for (auto id : children)
			made.push_back(std::make_shared<CANProtocol::FieldInstance>(run, id));
		return made;
	}
	Dissector::Field* FieldRef() const override { return Instance().get(); }

	// Without a CAN frame every field is empty (FieldValue), so the tags are compared first.
	std::optional<Core::Numeric> GetChildValue(const Dissector::Tag& tag) const override {
		const auto& tags = Tags();
		for (auto id : lookupOrder)
			if (Names(tag, id, tags))
				return FieldValue(*run, id);
		return std::nullopt;
	}

private:
	static constexpr std::array<FieldId, 3> children{FieldId::FDF, FieldId::ArbID, FieldId::DLC};
	static constexpr std::array<FieldId, 6> lookupOrder{FieldId::BitRateSwitch, FieldId::RemoteFrame, FieldId::ArbIDType,
	                                                    FieldId::FDF,           FieldId::ArbID,       FieldId::DLC};
};

CANProtocol::CANProtocol() : FieldImpl("Controller area network", "CAN", "can") {}

const std::array<std::shared_ptr<FieldImpl<Field>>, CANProtocol::Fields.size()>& CANProtocol::FieldObjects() {
	static const auto objects = MakeFieldObjects(Fields);
	return objects;
}

const std::array<const Dissector::Tag*, CANProtocol::Fields.size()>& CANProtocol::Tags() {
	static const auto tags = FieldTags(FieldObjects());
	return tags;
}

const std::shared_ptr<FieldImpl<Field>>& CANProtocol::FieldObject(FieldId id) {
	return FieldObjects()[static_cast<size_t>(id)];
}

const std::shared_ptr<CANProtocol>& CANProtocol::Instance() {
	static const std::shared_ptr<CANProtocol> protocol = std::make_shared<CANProtocol>();
	return protocol;
}

const Dissector::Tag& CANProtocol::PayloadTag() {
	static const std::shared_ptr<Dissector::Tag> tag = Dissector::Tag::New("can.payload");
	return *tag;
}

const StateTable& CANProtocol::CANTypeStates() {
	static const StateTable states = TwoStates("Classical CAN", "CAN FD");
	return states;
}

const StateTable& CANProtocol::IDTypeStates() {
	static const StateTable states = TwoStates("11-bit", "29-bit");
	return states;
}

void CANProtocol::Dissect(const std::shared_ptr<Dissecting>& dissecting) {
	AddInstanceAndHandOver<CANProtocolInstance>(dissecting, PayloadTag());
}

} // namespace Dissector
