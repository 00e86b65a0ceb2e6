#pragma once

#include <memory>
#include <string>
#include <variant>

namespace google::protobuf {
class Message;
}

namespace Core {

// Deletes an owned protobuf message without the message headers being needed where the owner
// is declared or destroyed. Takes over from std::default_delete, so std::make_unique of any
// generated message converts to MessagePtr.
struct MessageDeleter {
	MessageDeleter() noexcept = default;
	template <typename T>
	MessageDeleter(const std::default_delete<T>&) noexcept {}
	void operator()(google::protobuf::Message* message) const noexcept;
};

using MessagePtr = std::unique_ptr<google::protobuf::Message, MessageDeleter>;

// What an object contributes to a saved setup: nothing, a type name (no configuration) or an
// owned configuration message.
using SerializeResult = std::variant<std::monostate, std::string, MessagePtr>;

} // namespace Core
