#include "Runtime/Value.h"

#include "Core/Object.h"

#include <algorithm>
#include <cstring>

namespace Runtime {

namespace {

bool SameBytes(const Value::Bytes& a, const Value::Bytes& b) {
	return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace

bool Value::operator==(const Value& other) const {
	if (value.index() != other.value.index())
		return false;
	switch (value.index()) {
	case Empty:
		return true;
	case Number:
		return std::get<Number>(value) == std::get<Number>(other.value);
	case Text:
		return std::get<Text>(value) == std::get<Text>(other.value);
	case ByteRange:
		return SameBytes(std::get<ByteRange>(value), std::get<ByteRange>(other.value));
	case Object: {
		auto a = std::get<Object>(value).lock();
		return a && a == std::get<Object>(other.value).lock();
	}
	case Address:
		return std::get<Address>(value) == std::get<Address>(other.value);
	default:
		return false;
	}
}

bool Value::operator<(const Value& other) const {
	if (value.index() != other.value.index())
		return false;
	switch (value.index()) {
	case Number:
		return std::get<Number>(value) < std::get<Number>(other.value);
	case Text:
		// Byte-wise, bytes as unsigned; a proper prefix comes first.
		return std::get<Text>(value) < std::get<Text>(other.value);
	case ByteRange: {
		const auto& a = std::get<ByteRange>(value);
		const auto& b = std::get<ByteRange>(other.value);
		if (a.size() != b.size())
			return a.size() < b.size();
		return a.size() != 0 && std::memcmp(a.data(), b.data(), a.size()) < 0;
	}
	case Object:
		return std::get<Object>(value).owner_before(std::get<Object>(other.value));
	case Address:
		return std::get<Address>(value).Compare(std::get<Address>(other.value)) < 0;
	default:
		return false;
	}
}

bool ValueOrder::operator()(const Value& left, const Value& right) const {
	const auto& a = left.Get();
	const auto& b = right.Get();
	if (a.index() != b.index())
		return a.index() < b.index();
	if (a.index() == Value::Number)
		return Core::Numeric::KeyCompare(std::get<Value::Number>(a), std::get<Value::Number>(b)) < 0;
	return left < right;
}

} // namespace Runtime
