#pragma once

#include "Core/BytesView.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct bignum_st;

namespace Core {

// An arbitrary-precision signed integer over OpenSSL's BIGNUM. Each Bignum exclusively owns
// its number; copies duplicate it. A moved-from Bignum holds no number: it may only be
// destroyed or assigned to (any other use throws std::logic_error).
class Bignum {
public:
	struct Deleter {
		void operator()(bignum_st* bn) const noexcept;
	};
	using Handle = std::unique_ptr<bignum_st, Deleter>;

	Bignum();
	Bignum(int8_t value);
	Bignum(int16_t value);
	Bignum(int32_t value);
	Bignum(int64_t value);
	Bignum(uint8_t value);
	Bignum(uint16_t value);
	Bignum(uint32_t value);
	Bignum(uint64_t value);
	// Decimal text: optional white space, an optional minus sign, then digits only.
	explicit Bignum(std::string_view text);
	// The magnitude, most significant byte first (leading zeros allowed, no bytes = zero).
	Bignum(const uint8_t* bigEndianBytes, std::size_t length, bool negative);
	Bignum(const BytesView& bigEndianBytes, bool negative)
	    : Bignum(bigEndianBytes.data(), bigEndianBytes.size(), negative) {}
	Bignum(const Bignum& other);
	Bignum(Bignum&& other) noexcept;
	~Bignum();

	// Assignments return a new Bignum equal to the assigned value, not a reference.
	Bignum operator=(const Bignum& other);
	Bignum operator=(Bignum&& other);
	// Parses the leading decimal number of the text; what follows it is ignored.
	Bignum operator=(const std::string& text);

	bool IsZero() const;
	bool IsPositive() const;
	// Bytes of the magnitude: 0 for zero, 1 up to 255, 2 for 256.
	int Size() const;
	// Writes the magnitude (Size() bytes, most significant first) and returns Size().
	int WriteInto(uint8_t* out) const;
	std::vector<uint8_t> ToBigEndianBytes() const;
	std::string ToString() const;
	// XOR of the magnitude's 8-byte words read least significant byte first; the sign is
	// ignored; magnitudes above 512 bytes hash to their byte count.
	uint64_t Hash() const;

	// The exact value, or std::out_of_range "Bignum out of range for type conversion".
	template <class T>
	T To() const;

	bool operator==(const Bignum& other) const;
	bool operator!=(const Bignum& other) const;
	bool operator<(const Bignum& other) const;
	bool operator<=(const Bignum& other) const;
	bool operator>(const Bignum& other) const;
	bool operator>=(const Bignum& other) const;
	bool operator==(int8_t other) const;
	bool operator==(int16_t other) const;
	bool operator==(int32_t other) const;
	bool operator==(int64_t other) const;
	bool operator==(uint8_t other) const;
	bool operator==(uint16_t other) const;
	bool operator==(uint32_t other) const;
	bool operator==(uint64_t other) const;

	Bignum operator+(const Bignum& other) const;
	Bignum operator-(const Bignum& other) const;
	Bignum operator-() const;
	Bignum operator*(const Bignum& other) const;
	// Remainder of the truncated division: the sign of the dividend.
	Bignum operator%(const Bignum& other) const;
	// Shifts work on the magnitude and keep the sign; a negative count is refused.
	Bignum operator<<(int n) const;
	Bignum operator<<(const Bignum& n) const;
	Bignum operator>>(int n) const;
	Bignum operator>>(const Bignum& n) const;

	Bignum& operator+=(const Bignum& other);
	Bignum& operator-=(const Bignum& other);
	Bignum& operator*=(const Bignum& other);
	Bignum& operator%=(const Bignum& other);
	Bignum& operator<<=(int n);
	Bignum& operator>>=(int n);

	Bignum operator++();    // returns the new value
	Bignum operator++(int); // returns the old value
	Bignum operator--();
	Bignum operator--(int);

	// Building blocks: each returns a new number the caller owns.
	static Handle ParseDecimal(std::string_view text);
	static Handle MakeZero();
	static Handle FromUnsigned(uint64_t value);
	static Handle FromSigned(int64_t value);
	static Handle FromBigEndianBytes(const uint8_t* bytes, std::size_t length, bool negative);
	static Handle Duplicate(const bignum_st* bn);

private:
	explicit Bignum(Handle h) noexcept : number(std::move(h)) {}
	bignum_st* Get() const;
	bool Equals(int64_t value) const;
	bool EqualsUnsigned(uint64_t value) const;
	// The magnitude as a 64-bit word when it has at most 64 bits.
	bool Magnitude64(uint64_t& magnitude) const;

	Handle number;
};

std::ostream& operator<<(std::ostream& os, const Bignum& value);

template <class T>
T Bignum::To() const {
	static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "Bignum converts to fixed-width integers only");
	uint64_t magnitude = 0;
	bool ok = Magnitude64(magnitude);
	if (ok) {
		if (IsPositive())
			ok = magnitude <= static_cast<uint64_t>(std::numeric_limits<T>::max());
		else if constexpr (std::is_signed_v<T>)
			ok = magnitude <= static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1u;
		else
			ok = false;
	}
	if (!ok)
		throw std::out_of_range("Bignum out of range for type conversion");
	if (IsPositive())
		return static_cast<T>(magnitude);
	return static_cast<T>(uint64_t{0} - magnitude);
}

} // namespace Core
