#pragma once

#include "Dissector/BuiltinProtocol.h"
#include "Dissector/Field.h"

#include <array>
#include <memory>

namespace Dissector {

// The first protocol of every frame: the frame's type ("frame.protocol"), byte count
// ("frame.length"), time stamp ("frame.timestamp") and a network field without value
// ("frame.network"). Its fields are live views of the run's frame: it reads no bytes and does
// not move the position, and hands the run on at "frame.payload". Instances hold no state of
// their own; any thread holding one may read it.
class MessageProtocol final : public FieldImpl<Protocol> {
public:
	enum class FieldId { Protocol, Length, Timestamp, Network };

	using FieldSpec = BuiltinFieldSpec<FieldId>;
	// The fields, in the order of the protocol instance's children.
	static constexpr std::array<FieldSpec, 4> Fields{{
	    {FieldId::Protocol, "frame.protocol", "Protocol", "Protocol", Dissector::FieldInstance::HEX_DECIMAL},
	    {FieldId::Length, "frame.length", "Length", "Length", Dissector::FieldInstance::DECIMAL},
	    {FieldId::Timestamp, "frame.timestamp", "Timestamp", "Timestamp", Dissector::FieldInstance::HEX_DECIMAL},
	    {FieldId::Network, "frame.network", "Network", "Network", Dissector::FieldInstance::DECIMAL},
	}};

	class MessageProtocolInstance;
	class FieldInstance;

	MessageProtocol();
	void Dissect(const std::shared_ptr<Dissecting>& dissecting) override;

	// The process-wide field object of one field, and the protocol object instances answer.
	static const std::shared_ptr<FieldImpl<Field>>& FieldObject(FieldId id);
	static const std::array<std::shared_ptr<FieldImpl<Field>>, Fields.size()>& FieldObjects();
	// The field objects' tags, in table order.
	static const std::array<const Dissector::Tag*, Fields.size()>& Tags();
	static const std::shared_ptr<MessageProtocol>& Instance();
	// "frame.payload", where the next protocol takes over.
	static const Dissector::Tag& PayloadTag();
};

} // namespace Dissector
