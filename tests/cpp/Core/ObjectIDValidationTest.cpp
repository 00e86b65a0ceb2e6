#include "Core/ObjectIDValidation.h"

#include "Core/ResolverExceptions.h"

#include <gtest/gtest.h>

namespace V = Core::ObjectIDValidation;
using R = V::ValidationResult;

namespace {

TEST(ObjectIDValidation, Validate) {
	const std::pair<const char*, R> cases[] = {
	    {"", R::InvalidEmpty},   {" a", R::InvalidBeginsWithWhitespace}, {" ", R::InvalidBeginsWithWhitespace},
	    {"a\t", R::InvalidEndsWithWhitespace}, {"a b", R::ValidatedOK}, {"\xA0", R::ValidatedOK},
	};
	for (const auto& [id, result] : cases)
		EXPECT_EQ(V::Validate(id), result) << id;
	EXPECT_TRUE(V::InvalidStartCharacter('\v'));
	EXPECT_FALSE(V::InvalidStartCharacter('_'));
}

TEST(ObjectIDValidation, ValidateOrThrowRaisesTheResolverError) {
	const std::pair<const char*, const char*> cases[] = {
	    {"", "Object ID must not be empty"},
	    {" a ", "Object ID must not begin with whitespace:  a "},
	    {"a\n", "Object ID must not end with whitespace: a\n"},
	};
	for (const auto& [id, message] : cases) {
		try {
			V::ValidateOrThrow(id);
			ADD_FAILURE() << id;
		} catch (const Core::ResolverInvalidIDException& e) {
			EXPECT_STREQ(e.what(), message);
		}
	}
	EXPECT_NO_THROW(V::ValidateOrThrow("Engine"));
}

TEST(ObjectIDValidation, SanitizeGivesTheStoredForm) {
	const std::pair<const char*, const char*> cases[] = {
	    {" a/b ", "a\\/b"}, {"a\\/b", "a\\/b"}, {"x\r\ny", "x y"}, {"x\n\ny", "x  y"}, {"a@b", "a b"},
	    {"x\ty\rz", "x y z"}, {"@a", "a"}, {"a@", "a"}, {"@\t@", "@ @"}, {"@", "@"}, {"", ""},
	};
	for (const auto& [id, stored] : cases)
		EXPECT_EQ(V::Sanitize(id), stored) << id;
}

TEST(ObjectIDValidation, SanitizedValidIDsStayValid) {
	const char alphabet[] = {'a', '@', ' ', '\t', '\r', '\n', '/', '\\'};
	// Every ID of up to four characters over an alphabet of the characters the rules touch.
	for (int length = 1; length <= 4; ++length) {
		int combinations = 1;
		for (int i = 0; i < length; ++i)
			combinations *= 8;
		for (int n = 0; n < combinations; ++n) {
			std::string id;
			for (int i = 0, k = n; i < length; ++i, k /= 8)
				id += alphabet[k % 8];
			if (V::Validate(id) == R::ValidatedOK) {
				EXPECT_EQ(V::Validate(V::Sanitize(id)), R::ValidatedOK) << '"' << id << '"';
			}
		}
	}
}

} // namespace
