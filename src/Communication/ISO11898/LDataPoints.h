#pragma once
// The points that carry the ISO 11898-1 data-link service through an ECU's stack: one L_Data
// primitive (a CAN frame as the data-link service sees it) and one L_Data confirmation.

#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Communication/PDUPoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Communication::ISO11898 {

// One L_Data primitive at level NetworkPDU: an indication when received (made from a CAN
// data-link point), a request when transmitted (turned into a CAN data-link point below it).
// Its payload is the frame's data, shared with the owner it came with. It answers "ShortName"
// ("ISO11898-1 L_Data.Indication" in both directions) and, inheritably, "ArbID", "DLC",
// "IsCANFD", "IsExtended", "IsRemote" (always 0), "WireType" (always 2) and "Payload", so a CAN
// data-link point made below a request builds its frame from them. Only its successors may be
// interesting. Immutable after New apart from what every point may change; any thread may read.
class LDataPoint : public PDUPoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(LDataPoint); }
	const void* GetMostDerived() const override { return this; }

	virtual uint32_t Identifier() const = 0;
	virtual FrameFormats Format() const = 0;
	// The data length code given at creation, independent of the data length.
	virtual uint8_t DLC() const = 0;

	// A new point linked to the upstream points (children of a request, parents of an
	// indication); the controller may be empty. The values are stored unexamined.
	static Runtime::Consuming<LDataPoint> New(Direction direction,
	                                          const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                          const std::shared_ptr<Controller>& controller, uint32_t identifier,
	                                          FrameFormats format, uint8_t dlc, Core::BytesView data);

protected:
	using PDUPoint::PDUPoint;
};

// One L_Data confirmation at level NetworkPDU (object level 2006): the identifier of a
// transmitted frame and how its transmission ended. It answers "ShortName"
// ("ISO11898-1 L_Data.Confirm") and, inheritably, "ArbID". Only its successors may be
// interesting.
class LConfirmPoint : public CommunicationPoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(LConfirmPoint); }
	const void* GetMostDerived() const override { return this; }

	virtual uint32_t Identifier() const = 0;
	virtual TransferStatuses TransferStatus() const = 0;

	static Runtime::Consuming<LConfirmPoint> New(Direction direction,
	                                             const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                             const std::shared_ptr<Controller>& controller, uint32_t identifier,
	                                             TransferStatuses transferStatus);

protected:
	using CommunicationPoint::CommunicationPoint;
};

} // namespace Communication::ISO11898
