// Attribute value comparison: values of different kinds are neither equal nor ordered, texts
// order by content and bytes by length first; ValueOrder is a strict weak order over every kind,
// so containers and sorting of mixed values are well defined.

#include "Core/Object.h"
#include "Runtime/Value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

using Runtime::Value;

Value Bytes(const char* text) { return Value(Core::BytesView::Copy(text, std::strlen(text))); }

TEST(ValueCompareTest, WithinOneKindOnly) {
	struct Case {
		const char* name;
		Value a, b;
		bool equal, less, greater;
	};
	auto object = std::make_shared<Core::Object>();
	const Case cases[] = {
	    {"1 and \"1\"", Value(Core::Numeric(int32_t{1})), Value("1"), false, false, false},
	    {"empty and empty", Value(), Value(), true, false, false},
	    {"empty and number", Value(), Value(Core::Numeric(0.0)), false, false, false},
	    {"numbers of two kinds", Value(Core::Numeric(int64_t{1})), Value(Core::Numeric(uint8_t{1})), true, false, false},
	    {"texts by content", Value("ab"), Value("b"), false, true, false},
	    {"texts as unsigned bytes", Value("a"), Value("\xe4"), false, true, false},
	    {"a prefix first", Value("ab"), Value("abc"), false, true, false},
	    {"bytes by length first", Bytes("b"), Bytes("ab"), false, true, false},
	    {"bytes of equal length", Bytes("ab"), Bytes("b\x80"), false, true, false},
	    {"same live object", Value(Value::ObjectRef(object)), Value(Value::ObjectRef(object)), true, false, false},
	    {"empty references", Value(Value::ObjectRef()), Value(Value::ObjectRef()), false, false, false},
	    {"addresses", Value(Core::IPAddress("10.0.0.1")), Value(Core::IPAddress("::1")), false, true, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.a == c.b, c.equal);
		EXPECT_EQ(c.a < c.b, c.less);
		EXPECT_EQ(c.b < c.a, c.greater);
	}
}

TEST(ValueCompareTest, ValueOrderSortsMixedKinds) {
	std::mt19937 random(7);
	auto object = std::make_shared<Core::Object>();
	std::vector<Value> values;
	for (int i = 0; i < 10000; ++i) {
		switch (random() % 8) {
		case 0: values.emplace_back(); break;
		case 1: values.emplace_back(Core::Numeric(static_cast<int32_t>(random() % 50))); break;
		case 2: values.emplace_back(Core::Numeric(static_cast<double>(random() % 50) / 2)); break;
		case 3: values.emplace_back(Core::Numeric(std::nan(""))); break;
		case 4: values.emplace_back(std::string(random() % 3, static_cast<char>('a' + random() % 3))); break;
		case 5: values.emplace_back(Bytes(random() % 2 ? "ab" : "b")); break;
		case 6: values.emplace_back(Value::ObjectRef(random() % 2 ? object : nullptr)); break;
		default: values.emplace_back(Core::IPAddress(random() % 2 ? "10.0.0.1" : "2001:db8::1")); break;
		}
	}
	Runtime::ValueOrder order;
	std::sort(values.begin(), values.end(), order);
	EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), order));
	// Kinds come in alternative order, NaN after every other number.
	for (std::size_t i = 1; i < values.size(); ++i) {
		ASSERT_LE(values[i - 1].index(), values[i].index());
		if (values[i - 1].index() == Value::Number && values[i - 1].GetNumeric()->IsNaN())
			ASSERT_TRUE(values[i].index() != Value::Number || values[i].GetNumeric()->IsNaN());
	}
	// As a map key, equal numbers of different kinds are one key; 1 and "1" are two.
	std::map<Value, int, Runtime::ValueOrder> map;
	map[Value(Core::Numeric(int64_t{1}))] = 1;
	map[Value(Core::Numeric(1.0))] = 2;
	map[Value("1")] = 3;
	EXPECT_EQ(map.size(), 2u);
}

} // namespace
