#pragma once

#include "Dissector/Field.h"
#include "Dissector/FieldQuery.h"
#include "Dissector/Message.h"

namespace Dissector {

class MessageImpl final : public Message {
public:
	// The root field instance: its children are the message's protocol instances.
	class FieldInstance;

	explicit MessageImpl(const std::shared_ptr<Dissecting>& run);

	std::shared_ptr<Dissector::FieldInstance> RootField() const override;
	const std::vector<std::shared_ptr<Frames::Frame>>& GetFrames() const override;
	std::optional<Core::Numeric> GetFieldValue(const Tag& tag) const override;
	std::optional<Core::Numeric> GetFieldSize(const Tag& tag) const override;
	std::optional<Core::Numeric> GetFieldStart(const Tag& tag) const override;
	std::optional<Core::Numeric> GetFieldEnd(const Tag& tag) const override;
	std::shared_ptr<const Dissector::FieldInstance> GetFieldInstance(const Tag& field) const override;

	const std::vector<std::shared_ptr<ProtocolInstance>>& Instances() const { return instances; }

	// The one field every root field instance answers: "Message", "message", tag "message".
	static const std::shared_ptr<FieldImpl<Field>>& MessageField();

private:
	std::optional<Core::Numeric> Query(const Tag& tag, FieldQuery query) const;

	std::shared_ptr<Dissecting> run;
	std::vector<std::shared_ptr<ProtocolInstance>> instances;
};

} // namespace Dissector
