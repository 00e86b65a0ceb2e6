// The CAN points: the data-link point of a CAN frame, the point of a topology CAN frame and the
// point of a controller's error counts.

#include "Communication/CANDataLinkPDUPoint.h"
#include "Communication/CANController.h"
#include "Communication/CANErrorCountsPoint.h"
#include "Communication/CANFramePoint.h"
#include "Frames/CANErrorCountsEvent.h"
#include "Frames/CANFrameBuilder.h"
#include "Runtime/FieldNames.h"

#include <mutex>
#include <stdexcept>
#include <string>

namespace Communication {

namespace {

namespace Tags = Runtime::FieldNames;
using AttributeRecord = Runtime::Point::AttributeRecord;

Runtime::Value Flag(bool value) { return Runtime::Value(Core::Numeric(static_cast<int32_t>(value ? 1 : 0))); }
Runtime::Value HexHeader(uint32_t arbID) {
	return Runtime::Value(Core::Numeric(arbID).ToString(Core::Numeric::RenderingHint::HexUppercase));
}
const Runtime::Value& CANWireType() {
	static const Runtime::Value value(Core::Numeric(static_cast<int32_t>(Frames::FrameType::CAN)));
	return value;
}

// "Header" as the hexadecimal alias of "ArbID" where "ArbID" is known and "Header" is not.
void AddHeaderAlias(Runtime::Point::AttributeMap& out) {
	if (out.contains(Tags::ArbID) && !out.contains(Tags::Header)) {
		auto record = AttributeRecord::MakeAlias(Tags::ArbID);
		record.Inherited = false;
		record.Inheritable = true;
		record.Dynamic = false;
		record.RenderingHint = Core::Numeric::RenderingHint::HexUppercase;
		out[Tags::Header] = record;
	}
}

// A flag attribute read as an optional bool: present when it is a number.
std::optional<bool> OptionalFlag(const Runtime::Value& value) {
	if (auto* number = value.GetNumeric())
		return number->IsNonZero();
	return std::nullopt;
}

std::shared_ptr<Frames::CANFrameBuilder> BuildFrame(uint32_t arbID, Core::BytesView data, bool isCANFD,
                                                    bool baudrateSwitch, std::optional<bool> isExtended,
                                                    std::optional<uint8_t> dlc, bool isRemote) {
	auto frame = std::make_shared<Frames::CANFrameBuilder>();
	frame->ArbIDSet(arbID, 0xFFFFFFFF);
	frame->DataSet(data);
	frame->CANFDSet(isCANFD, true);
	frame->BaudrateSwitchSet(baudrateSwitch, true);
	frame->ExtendedSet(isExtended.value_or(arbID > 0x7FF), true);
	if (dlc)
		frame->DLCSet(*dlc, 0xFF);
	else
		frame->DLCAutosetFromDataSizeAndCANFDFlag();
	frame->RemoteSet(isRemote, true);
	return frame;
}

class CANDataLinkPDUPointImpl final : public CANDataLinkPDUPoint {
public:
	CANDataLinkPDUPointImpl(std::shared_ptr<Frames::CANFrame> f, Direction direction,
	                        const std::shared_ptr<Controller>& controller)
	    : CANDataLinkPDUPoint(direction, Runtime::PointLevel::DataLinkPDU, nullptr, controller,
	                          f ? f->Data() : Core::BytesView()),
	      frame(std::move(f)), built(frame != nullptr) {
		if (frame)
			TimestampSet(frame->Timestamp());
	}

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		const auto builtIn = AttributeRecord::MakeBuiltIn(true);
		out[Tags::Payload] = builtIn;
		out[Tags::Confirmation] = builtIn;
		out[Tags::WireType] = builtIn;
		if (HeldFrame()) {
			for (const auto* tag : {&Tags::ArbID, &Tags::DLC, &Tags::IsRemote, &Tags::IsExtended, &Tags::IsCANFD,
			                        &Tags::BaudrateSwitch})
				out[*tag] = builtIn;
		}
		AddHeaderAlias(out);
	}
	using CANDataLinkPDUPoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Tags::WireType)
			return CANWireType();
		if (const auto* f = HeldFrame()) {
			if (type == Tags::ArbID)
				return Runtime::Value(Core::Numeric(f->ArbID()));
			if (type == Tags::Header)
				return HexHeader(f->ArbID());
			if (type == Tags::DLC)
				return Runtime::Value(Core::Numeric(f->DLC()));
			if (type == Tags::IsRemote)
				return Flag(f->IsRemote());
			if (type == Tags::IsExtended)
				return Flag(f->IsExtended());
			if (type == Tags::IsCANFD)
				return Flag(f->IsCANFD());
			if (type == Tags::BaudrateSwitch)
				return Flag(f->BaudrateSwitch());
		}
		return DataLinkPDUPoint::GetAttribute(type);
	}

	std::shared_ptr<Frames::Frame> Frame() const override {
		if (built.load(std::memory_order_acquire))
			return frame;
		std::lock_guard lock(buildMutex);
		if (built.load(std::memory_order_relaxed))
			return frame;
		auto made = Build();
		if (made) {
			frame = std::move(made);
			built.store(true, std::memory_order_release);
		}
		return frame;
	}

private:
	const Frames::CANFrame* HeldFrame() const {
		return built.load(std::memory_order_acquire) ? frame.get() : nullptr;
	}

	// The frame from the point's attributes (own or inherited); empty without a numeric "ArbID".
	std::shared_ptr<Frames::CANFrame> Build() const {
		const auto arbIDValue = GetAttribute(Tags::ArbID);
		const auto* arbIDNumber = arbIDValue.GetNumeric();
		if (!arbIDNumber)
			return nullptr;
		const auto arbID = arbIDNumber->To<uint32_t>();
		auto made = std::make_shared<Frames::CANFrameBuilder>();
		made->SetTimestamp(Timestamp());
		made->ArbIDSet(arbID, 0xFFFFFFFF);
		made->DataSet(GetPayload());
		const bool fd = OptionalFlag(GetAttribute(Tags::IsCANFD)).value_or(false);
		made->CANFDSet(fd, true);
		made->BaudrateSwitchSet(OptionalFlag(GetAttribute(Tags::BaudrateSwitch)).value_or(fd), true);
		made->ExtendedSet(OptionalFlag(GetAttribute(Tags::IsExtended)).value_or(arbID > 2047), true);
		const auto dlc = GetAttribute(Tags::DLC);
		if (auto* number = dlc.GetNumeric())
			made->DLCSet(number->To<uint8_t>(), 0xFF);
		else
			made->DLCAutosetFromDataSizeAndCANFDFlag();
		made->RemoteSet(OptionalFlag(GetAttribute(Tags::IsRemote)).value_or(false), true);
		return made;
	}

	mutable std::shared_ptr<Frames::CANFrame> frame; // written once, before `built` is set
	mutable std::atomic<bool> built;
	mutable std::mutex buildMutex;
};

class CANFramePointImpl final : public FramePointBase<CANFramePoint> {
public:
	struct Fields {
		std::optional<uint32_t> arbID;
		std::optional<uint8_t> dlc;
		std::optional<bool> isRemote, isExtended, isCANFD, baudrateSwitch;
	};

	CANFramePointImpl(Direction direction, Core::BytesView data, const std::shared_ptr<CANController>& controller,
	                  const std::weak_ptr<Runtime::Traceable>& traceable, Fields f)
	    : FramePointBase(direction, data, std::static_pointer_cast<Controller>(controller), traceable),
	      fields(f) {
		if (fields.arbID && !fields.isExtended)
			fields.isExtended = *fields.arbID > 0x7FF;
		if (!fields.dlc)
			fields.dlc = Frames::CANFrameBuilder::CAN_DLToDLC(data.size(), fields.isCANFD.value_or(false));
	}

	const std::type_info& GetTypeInfo() const override { return typeid(FramePoint); }

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		const auto builtIn = AttributeRecord::MakeBuiltIn(true);
		out[Tags::Payload] = builtIn;
		out[Tags::WireType] = builtIn;
		if (fields.arbID)
			out[Tags::ArbID] = builtIn;
		if (fields.dlc)
			out[Tags::DLC] = builtIn;
		if (fields.isRemote)
			out[Tags::IsRemote] = builtIn;
		if (fields.isExtended)
			out[Tags::IsExtended] = builtIn;
		if (fields.isCANFD)
			out[Tags::IsCANFD] = builtIn;
		if (fields.baudrateSwitch)
			out[Tags::BaudrateSwitch] = builtIn;
		AddHeaderAlias(out);
	}
	using CANFramePoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Tags::WireType)
			return CANWireType();
		if (type == Tags::ArbID && fields.arbID)
			return Runtime::Value(Core::Numeric(*fields.arbID));
		if (type == Tags::Header && fields.arbID)
			return HexHeader(*fields.arbID);
		if (type == Tags::DLC && fields.dlc)
			return Runtime::Value(Core::Numeric(*fields.dlc));
		if (type == Tags::IsRemote && fields.isRemote)
			return Flag(*fields.isRemote);
		if (type == Tags::IsExtended && fields.isExtended)
			return Flag(*fields.isExtended);
		if (type == Tags::IsCANFD && fields.isCANFD)
			return Flag(*fields.isCANFD);
		if (type == Tags::BaudrateSwitch && fields.baudrateSwitch)
			return Flag(*fields.baudrateSwitch);
		return PDUPoint::GetAttribute(type);
	}

private:
	Fields fields;
};

class CANErrorCountsPointImpl final : public CANErrorCountsPoint {
public:
	CANErrorCountsPointImpl(const std::shared_ptr<Controller>& controller,
	                        const std::shared_ptr<Frames::CANErrorCountsEvent>& e)
	    : CANErrorCountsPoint(e, Direction::Receive, controller,
	                          "Can't create a CANErrorCountsPoint with an empty CANErrorCountsEvent"),
	      event(e) {}

	void GetAvailableAttributes(AttributeMap& out) const override {
		CommunicationPoint::GetAvailableAttributes(out);
		const auto builtIn = AttributeRecord::MakeBuiltIn(true);
		out[Tags::TEC] = builtIn;
		out[Tags::REC] = builtIn;
		out[Tags::Payload] = builtIn;
	}
	using CANErrorCountsPoint::GetAvailableAttributes;

	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		if (type == Tags::Payload) {
			const uint8_t tec = event->TransmitErrorCount();
			const uint8_t rec = event->ReceiveErrorCount();
			std::string text;
			switch (Frames::CANControllerStateFromErrorCounts(tec, rec, event->BusOff())) {
			case Frames::CANControllerState::BusOff:
				text = "Bus Off";
				break;
			case Frames::CANControllerState::ErrorPassive:
				text = "Error Passive";
				break;
			default:
				text = Frames::CANControllerIsErrorWarning(tec, rec) ? "Error Active (Warning)" : "Error Active";
				break;
			}
			text += " | REC: " + Core::Numeric(rec).ToString() + " | TEC: " + Core::Numeric(tec).ToString();
			return Runtime::Value(std::move(text));
		}
		if (type == Tags::TEC)
			return Runtime::Value(Core::Numeric(event->TransmitErrorCount()));
		if (type == Tags::REC)
			return Runtime::Value(Core::Numeric(event->ReceiveErrorCount()));
		return CommunicationPoint::GetAttribute(type);
	}

private:
	const std::shared_ptr<Frames::CANErrorCountsEvent> event;
};

} // namespace

Runtime::Consuming<CANDataLinkPDUPoint> CANDataLinkPDUPoint::New(Direction direction,
                                                                 const std::shared_ptr<Controller>& controller,
                                                                 const std::shared_ptr<Frames::CANFrame>& frame) {
	return Runtime::Consuming<CANDataLinkPDUPoint>(std::make_shared<CANDataLinkPDUPointImpl>(frame, direction, controller));
}

Runtime::Consuming<CANDataLinkPDUPoint> CANDataLinkPDUPoint::New(Direction direction,
                                                                 const std::shared_ptr<Controller>& controller,
                                                                 uint32_t arbID, Core::BytesView data, bool isCANFD,
                                                                 bool baudrateSwitch, std::optional<bool> isExtended,
                                                                 std::optional<uint8_t> dlc, bool isRemote) {
	return New(direction, controller, BuildFrame(arbID, data, isCANFD, baudrateSwitch, isExtended, dlc, isRemote));
}

Runtime::Consuming<CANDataLinkPDUPoint> CANDataLinkPDUPoint::New(
    Direction direction, const std::shared_ptr<Controller>& controller,
    const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints) {
	auto point = Detail::NewLinkedPoint<CANDataLinkPDUPoint, CANDataLinkPDUPointImpl>(
	    upstreamPoints, std::shared_ptr<Frames::CANFrame>(), direction, controller);
	std::optional<Core::BytesView> found;
	bool ambiguous = false;
	point->VisitUpstreamPoints(Runtime::Point::VisitFunction([&](const std::shared_ptr<Runtime::Point>& upstream) {
		auto value = upstream->GetAttribute(Tags::Payload);
		if (auto* bytes = value.GetBytes()) {
			if (found) {
				ambiguous = true;
				return false;
			}
			found = *bytes;
		}
		return true;
	}));
	if (ambiguous)
		throw std::runtime_error("Got more than one payload from the given upstream points");
	if (!found)
		throw std::runtime_error("Couldn't get a payload for the CANDataLinkPDUPoint from the given upstream points");
	point->SetAttribute(Tags::Payload, Runtime::Value(*found));
	return point;
}

Runtime::Consuming<CANFramePoint> CANFramePoint::New(Direction direction,
                                                     const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
                                                     const std::shared_ptr<CANController>& controller,
                                                     const std::shared_ptr<Runtime::Traceable>& frame,
                                                     Core::BytesView data, std::optional<uint32_t> arbID,
                                                     std::optional<bool> isCANFD, std::optional<bool> baudrateSwitch,
                                                     std::optional<bool> isExtended, std::optional<uint8_t> dlc,
                                                     std::optional<bool> isRemote) {
	CANFramePointImpl::Fields fields{arbID, dlc, isRemote, isExtended, isCANFD, baudrateSwitch};
	auto point = Detail::NewLinkedPoint<CANFramePoint, CANFramePointImpl>(upstreamPoints, direction, std::move(data),
	                                                                      controller, frame, fields);
	if (!arbID) {
		const auto inherited = point->GetAttribute(Tags::ArbID);
		const auto* number = inherited.GetNumeric();
		if (!number)
			throw std::runtime_error("Can't create CANFramePoint with no direct or inherited upstream ArbID");
		(void)number->To<uint32_t>();
	}
	return point;
}

Runtime::Consuming<CANFramePoint> CANFramePoint::New(Direction direction, const std::shared_ptr<CANController>& controller,
                                                     uint32_t arbID, Core::BytesView data, bool isCANFD,
                                                     bool baudrateSwitch, std::optional<bool> isExtended,
                                                     std::optional<uint8_t> dlc, bool isRemote) {
	CANFramePointImpl::Fields fields{arbID, dlc, isRemote, isExtended, isCANFD, baudrateSwitch};
	return Runtime::Consuming<CANFramePoint>(std::make_shared<CANFramePointImpl>(
	    direction, std::move(data), controller, std::weak_ptr<Runtime::Traceable>(), fields));
}

Runtime::Consuming<CANErrorCountsPoint> CANErrorCountsPoint::New(const std::shared_ptr<Controller>& controller,
                                                                 const std::shared_ptr<Frames::CANErrorCountsEvent>& event) {
	return Runtime::Consuming<CANErrorCountsPoint>(std::make_shared<CANErrorCountsPointImpl>(controller, event));
}

} // namespace Communication
