#include "Core/PythonNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "Core/Crypto/Hash.h"

namespace {

// The digits of a name are the start of the SHA-1 of the spelling it was derived from; where
// that spelling is known, it catches a mistyped literal.
TEST(PythonNames, LiteralsAreUniqueAndMatchTheirOrigin) {
	std::set<std::string_view> keys, names;
	for (const auto& entry : Core::PythonNames::Table) {
		EXPECT_TRUE(keys.insert(entry.key).second) << entry.key;
		EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
		auto digits = entry.name.substr(entry.name.rfind('_') + 1);
		ASSERT_EQ(digits.size(), 10u) << entry.name;
		if (entry.origin.empty())
			continue;
		auto digest = Core::Crypto::Hash(Core::BytesView(entry.origin.data(), entry.origin.size()),
		                                 Core::Crypto::HashFunctions::SHA1);
		std::string hex;
		for (size_t i = 0; i < 5; ++i) {
			char byte[3];
			std::snprintf(byte, sizeof byte, "%02x", digest[i]);
			hex += byte;
		}
		EXPECT_EQ(hex, digits) << entry.key;
	}
	static_assert(Core::PythonNames::Of("Callback<void ()>") == "Callback_634bd5c449");
	static_assert(Core::PythonNames::Of("ScheduledTask<std::shared_ptr<Vaskor::VBF>>") == "ScheduledTask_cb307e93a9");
}

} // namespace
