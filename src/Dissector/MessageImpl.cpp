#include "Dissector/MessageImpl.h"

#include "Dissector/Dissecting.h"

namespace Dissector {

class MessageImpl::FieldInstance final : public Dissector::FieldInstance {
public:
	explicit FieldInstance(std::shared_ptr<const MessageImpl> message) : message(std::move(message)) {}

	std::shared_ptr<Dissector::Field> Field() const override { return MessageField(); }
	std::optional<Core::Numeric> Value() const override { return std::nullopt; }
	std::string AsString(const FormatTypes&) const override { return {}; }
	std::shared_ptr<Message> SourceMessage() const override {
		return std::const_pointer_cast<MessageImpl>(message);
	}
	std::shared_ptr<const Dissector::FieldInstance> GetChild(const Tag& tag) const override {
		return message->GetFieldInstance(tag);
	}
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override {
		return {message->Instances().begin(), message->Instances().end()};
	}
	Dissector::Field* FieldRef() const override { return MessageField().get(); }

private:
	std::shared_ptr<const MessageImpl> message;
};

const std::type_info& Message::GetTypeInfo() const {
	return typeid(Message);
}

std::shared_ptr<Message> Message::New(const std::shared_ptr<Dissecting>& run) {
	return std::make_shared<MessageImpl>(run);
}

MessageImpl::MessageImpl(const std::shared_ptr<Dissecting>& runIn)
    : run(runIn), instances(std::move(runIn->TakeProtocolInstances())) {}

const std::shared_ptr<FieldImpl<Field>>& MessageImpl::MessageField() {
	static const std::shared_ptr<FieldImpl<Field>> field =
	    std::make_shared<FieldImpl<Field>>("Message", "message", "message");
	return field;
}

std::shared_ptr<Dissector::FieldInstance> MessageImpl::RootField() const {
	auto self = std::static_pointer_cast<const MessageImpl>(shared_from_this());
	return std::make_shared<FieldInstance>(std::move(self));
}

const std::vector<std::shared_ptr<Frames::Frame>>& MessageImpl::GetFrames() const {
	return run->GetFrames();
}

std::optional<Core::Numeric> MessageImpl::Query(const Tag& tag, FieldQuery query) const {
	return AskNewestFirst(instances, tag, query);
}

std::optional<Core::Numeric> MessageImpl::GetFieldValue(const Tag& tag) const {
	return Query(tag, FieldQuery::Value);
}

std::optional<Core::Numeric> MessageImpl::GetFieldSize(const Tag& tag) const {
	return Query(tag, FieldQuery::Size);
}

std::optional<Core::Numeric> MessageImpl::GetFieldStart(const Tag& tag) const {
	return Query(tag, FieldQuery::Start);
}

std::optional<Core::Numeric> MessageImpl::GetFieldEnd(const Tag& tag) const {
	return Query(tag, FieldQuery::End);
}

std::shared_ptr<const Dissector::FieldInstance> MessageImpl::GetFieldInstance(const Tag& field) const {
	return run->GetFieldInstance(field);
}

} // namespace Dissector
