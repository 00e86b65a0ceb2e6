#pragma once
// Registrars that let the setup loader rebuild saved objects by key. A saveable class declares
// one registrar beside its own declaration, as an inline variable, so that it runs once however
// many units include the class:
//
//     inline const Core::Serializer<Unit, morvadelle::tarqo::rpc::Runtime::Unit, false>
//         unitSerializer{Core::SerializerKeys::Of("Runtime::Unit")};
//
// A class with a configuration message registers under the message's Any type URL and is built
// by T::New(message); one without registers under package + "." + name and is built by T::New()
// (or default-constructed when it has no factory). What a deserializer returns is configured
// but not initialised.

#include <google/protobuf/any.pb.h>

#include <memory>
#include <string>
#include <string_view>

#include "Core/Serialization.h"
#include "Core/SerializerKeys.h"

namespace Core {

class ResolverObject;

namespace SerializerDetail {

// The prefix the protobuf library writes when it packs a message into an Any.
inline constexpr std::string_view TypeUrlPrefix = "type.googleapis.com/";

// "Deserializer mismatch: got " + the Any's type URL (empty for a missing Any).
[[noreturn]] void ThrowMismatch(const google::protobuf::Any* any);

} // namespace SerializerDetail

template <typename T, typename Message, bool = false>
class Serializer {
public:
	Serializer(const char* package, const char* name) {
		Serialization::RegisterDeserializer(std::string(SerializerDetail::TypeUrlPrefix) + package + "." + name,
		                                    &Deserialize);
	}
	explicit Serializer(const SerializerKeys::Entry& key) : Serializer(key.package.data(), key.name.data()) {}

	// Unpacks the Any into a Message and builds the object from it.
	static std::shared_ptr<ResolverObject> Deserialize(const google::protobuf::Any* any) {
		Message message;
		if (!any || !any->UnpackTo(&message))
			SerializerDetail::ThrowMismatch(any);
		return T::New(std::move(message));
	}
};

template <typename T, bool = false>
class EmptySerializer {
public:
	EmptySerializer(const char* package, const char* name) {
		Serialization::RegisterDeserializer(std::string(package) + "." + name, &Deserialize);
	}
	explicit EmptySerializer(const SerializerKeys::Entry& key) : EmptySerializer(key.package.data(), key.name.data()) {}

	// The argument is never read.
	static std::shared_ptr<ResolverObject> Deserialize(const google::protobuf::Any*) {
		if constexpr (requires { T::New(); })
			return T::New();
		else
			return std::make_shared<T>();
	}
};

} // namespace Core
