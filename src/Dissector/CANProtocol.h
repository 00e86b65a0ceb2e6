#pragma once

#include "Dissector/BuiltinProtocol.h"
#include "Dissector/Field.h"
#include "Dissector/NumericText.h"

#include <array>
#include <memory>

namespace Dissector {

// The header of a CAN or CAN FD frame: frame format, identifier, identifier type, data length
// code (as the frame stores it, never turned into a byte count), remote and bit-rate-switch
// flags. The fields are live views of the run's CAN frame: the protocol reads no bytes, does not
// move the position, and hands the run on at "can.payload". Instances hold no state of their
// own; any thread holding one may read it.
//
// Tree: the protocol instance has FDF, ID and DLC below it; FDF has BRS below it for a CAN FD
// frame, the remote flag otherwise; ID has the identifier type below it.
class CANProtocol final : public FieldImpl<Protocol> {
public:
	enum class FieldId { FDF, ArbID, DLC, RemoteFrame, BitRateSwitch, ArbIDType };

	using FieldSpec = BuiltinFieldSpec<FieldId>;
	static constexpr std::array<FieldSpec, 6> Fields{{
	    {FieldId::FDF, "can.fdf", "CAN type", "CAN type", Dissector::FieldInstance::NONE},
	    {FieldId::ArbID, "can.id", "ID", "ID", Dissector::FieldInstance::HEX},
	    {FieldId::DLC, "can.dlc", "DLC", "Data length counter", Dissector::FieldInstance::DECIMAL},
	    {FieldId::RemoteFrame, "can.remote", "Remote frame", "Remote frame", Dissector::FieldInstance::TRUE_FALSE},
	    {FieldId::BitRateSwitch, "can.brs", "BRS", "Bit Rate Switch", Dissector::FieldInstance::TRUE_FALSE},
	    {FieldId::ArbIDType, "can.id_type", "ID type", "ID type", Dissector::FieldInstance::NONE},
	}};

	class CANProtocolInstance;
	class FieldInstance;

	CANProtocol();
	void Dissect(const std::shared_ptr<Dissecting>& dissecting) override;

	static const std::shared_ptr<FieldImpl<Field>>& FieldObject(FieldId id);
	static const std::array<std::shared_ptr<FieldImpl<Field>>, Fields.size()>& FieldObjects();
	// The field objects' tags, in table order.
	static const std::array<const Dissector::Tag*, Fields.size()>& Tags();
	static const std::shared_ptr<CANProtocol>& Instance();
	// "can.payload", where the next protocol takes over.
	static const Dissector::Tag& PayloadTag();
	// Names of the frame format (0 "Classical CAN", 1 "CAN FD") and identifier type (0 "11-bit",
	// 1 "29-bit").
	static const StateTable& CANTypeStates();
	static const StateTable& IDTypeStates();
};

} // namespace Dissector
