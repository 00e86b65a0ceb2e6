#pragma once

#include "Core/BytesView.h"
#include "Core/IPAddress.h"
#include "Core/Numeric.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace Core {
class Object;
}

namespace Runtime {

// The value of a point attribute: nothing, a number, a text, a byte range with the owner of its
// storage, a weak object reference or an IP address. Values of different kinds are neither equal
// nor ordered.
class Value {
public:
	using Bytes = Core::BytesView;
	using ObjectRef = std::weak_ptr<Core::Object>;
	using Variant = std::variant<std::monostate, Core::Numeric, std::string, Bytes, ObjectRef, Core::IPAddress>;

	enum Kind : std::size_t { Empty = 0, Number = 1, Text = 2, ByteRange = 3, Object = 4, Address = 5 };

	Value() noexcept = default;
	Value(Core::Numeric number) : value(std::in_place_index<Number>, std::move(number)) {}
	Value(std::string text) : value(std::in_place_index<Text>, std::move(text)) {}
	Value(const char* text) : value(std::in_place_index<Text>, text) {}
	Value(Bytes bytes) : value(std::in_place_index<ByteRange>, std::move(bytes)) {}
	Value(ObjectRef object) : value(std::in_place_index<Object>, std::move(object)) {}
	Value(const Core::IPAddress& address) : value(std::in_place_index<Address>, address) {}

	Value(const Value&) = default;
	Value(Value&&) noexcept = default;
	Value& operator=(const Value&) = default;
	Value& operator=(Value&&) noexcept = default;
	// The extra reference goes before the held alternative.
	~Value() { extra.reset(); }

	std::size_t index() const noexcept { return value.index(); }
	bool IsEmpty() const noexcept { return value.index() == Empty; }

	const Core::Numeric* GetNumeric() const noexcept { return std::get_if<Number>(&value); }
	const std::string* GetString() const noexcept { return std::get_if<Text>(&value); }
	const Bytes* GetBytes() const noexcept { return std::get_if<ByteRange>(&value); }
	const ObjectRef* GetObject() const noexcept { return std::get_if<Object>(&value); }
	const Core::IPAddress* GetIPAddress() const noexcept { return std::get_if<Address>(&value); }

	const Variant& Get() const noexcept { return value; }
	Variant& Get() noexcept { return value; }

	// Kept beside the value and travelling with it; values made here leave it empty.
	const std::shared_ptr<const void>& Extra() const noexcept { return extra; }
	void SetExtra(std::shared_ptr<const void> e) noexcept { extra = std::move(e); }

	bool operator==(const Value& other) const;
	bool operator!=(const Value& other) const { return !(*this == other); }
	bool operator<(const Value& other) const;

private:
	Variant value;
	std::shared_ptr<const void> extra;
};

// A strict weak order over values of every kind, for ordered containers and sorting, where the
// comparison operators above (which leave values of different kinds unordered) would break the
// container: by kind (alternative index) first, then by content as operator< orders it, numbers
// by Core::Numeric::KeyCompare (equal values of different numeric kinds are equivalent, every NaN
// after all numbers).
struct ValueOrder {
	bool operator()(const Value& left, const Value& right) const;
};

} // namespace Runtime
