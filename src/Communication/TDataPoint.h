#pragma once

#include "Communication/ISOStandardizedServicePrimitiveInterface.h"
#include "Communication/PDUPoint.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace Communication {

// The point of one transport-layer message (a T_Data primitive): the whole reassembled message of
// a reception (with the transport's N_Result) or the whole message of a request (without), at
// level NetworkPDU. Its payload is the message data. It answers, inheritably, "Mtype"
// ("Diagnostics", "Remote Diagnostics", else the number), "T_SA", "T_TA", "T_TAtype", "T_AE"
// and "N_Result" when present, and "Header" ("F1 => 10": the two addresses in upper-case hex).
// It is interesting in itself. Immutable after New apart from what every point may change.
class TDataPoint : public PDUPoint {
public:
	using MessageType = ISOStandardizedServicePrimitiveInterface::MessageType;
	using N_AITuple = std::tuple<uint16_t, uint16_t, uint8_t, std::optional<uint16_t>>;

	const std::type_info& GetTypeInfo() const override { return typeid(TDataPoint); }
	const void* GetMostDerived() const override { return this; }

	virtual MessageType Mtype() const = 0;
	virtual uint16_t T_SA() const = 0;
	virtual uint16_t T_TA() const = 0;
	virtual uint8_t T_TAtype() const = 0;
	virtual const std::optional<uint16_t>& T_AE() const = 0;
	virtual const std::optional<uint8_t>& N_Result() const = 0;
	N_AITuple N_AI() const { return {T_SA(), T_TA(), T_TAtype(), T_AE()}; }

	// Linked to the upstream points (parents of a received message, children of a request) and
	// re-levelled from them.
	static Runtime::Consuming<TDataPoint> New(Direction direction,
	                                          const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                          const std::shared_ptr<Controller>& controller,
	                                          const std::shared_ptr<Runtime::Traceable>& traceable, MessageType Mtype,
	                                          uint16_t T_SA, uint16_t T_TA, uint8_t T_TAtype,
	                                          std::optional<uint16_t> T_AE, Core::BytesView T_Data,
	                                          std::optional<uint8_t> N_Result);

protected:
	using PDUPoint::PDUPoint;
};

} // namespace Communication
