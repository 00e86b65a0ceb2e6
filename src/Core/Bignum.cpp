#include "Core/Bignum.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstdio>
#include <new>
#include <ostream>

namespace Core {

namespace {

// A library failure: the fixed prefix and the calling thread's oldest OpenSSL error code in
// lowercase hexadecimal (0 when the queue is empty). The rest of the queue is dropped so that
// a later failure does not report a stale code.
[[noreturn]] void Fail(const char* prefix) {
	unsigned long code = ERR_get_error();
	ERR_clear_error();
	char hex[32];
	std::snprintf(hex, sizeof(hex), "%lx", code);
	throw std::runtime_error(std::string(prefix) + hex);
}

Bignum::Handle NewNumber() {
	Bignum::Handle h(BN_new());
	if (!h)
		throw std::bad_alloc();
	return h;
}

struct Context {
	BN_CTX* ctx = BN_CTX_new();
	Context() {
		if (!ctx)
			throw std::bad_alloc();
	}
	~Context() { BN_CTX_free(ctx); }
	Context(const Context&) = delete;
	Context& operator=(const Context&) = delete;
};

constexpr bool IsSpace(char c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDigit(char c) {
	return c >= '0' && c <= '9';
}

} // namespace

void Bignum::Deleter::operator()(bignum_st* bn) const noexcept {
	BN_free(bn);
}

Bignum::Handle Bignum::MakeZero() {
	auto h = NewNumber();
	BN_zero(h.get());
	return h;
}

Bignum::Handle Bignum::FromUnsigned(uint64_t value) {
	auto h = NewNumber();
	if (!BN_set_word(h.get(), value))
		Fail("BN_set_word failed, error 0x");
	return h;
}

Bignum::Handle Bignum::FromSigned(int64_t value) {
	uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
	auto h = FromUnsigned(magnitude);
	if (value < 0)
		BN_set_negative(h.get(), 1);
	return h;
}

Bignum::Handle Bignum::FromBigEndianBytes(const uint8_t* bytes, std::size_t length, bool negative) {
	if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
		throw std::runtime_error("BN_bin2bn failed");
	Handle h(BN_bin2bn(length ? bytes : nullptr, static_cast<int>(length), nullptr));
	if (!h)
		throw std::runtime_error("BN_bin2bn failed");
	if (negative)
		BN_set_negative(h.get(), 1); // leaves zero non-negative
	return h;
}

Bignum::Handle Bignum::Duplicate(const bignum_st* bn) {
	if (!bn)
		return Handle();
	Handle h(BN_dup(bn));
	if (!h)
		throw std::bad_alloc();
	return h;
}

Bignum::Handle Bignum::ParseDecimal(std::string_view text) {
	std::size_t i = 0;
	while (i < text.size() && IsSpace(text[i]))
		++i;
	std::string terminated(text.substr(i));
	auto h = NewNumber();
	BIGNUM* raw = h.get();
	if (BN_dec2bn(&raw, terminated.c_str()) == 0)
		Fail("BN_dec2bn failed, error 0x");
	return h;
}

Bignum::Bignum() : number(MakeZero()) {}
Bignum::Bignum(int8_t value) : number(FromSigned(value)) {}
Bignum::Bignum(int16_t value) : number(FromSigned(value)) {}
Bignum::Bignum(int32_t value) : number(FromSigned(value)) {}
Bignum::Bignum(int64_t value) : number(FromSigned(value)) {}
Bignum::Bignum(uint8_t value) : number(FromUnsigned(value)) {}
Bignum::Bignum(uint16_t value) : number(FromUnsigned(value)) {}
Bignum::Bignum(uint32_t value) : number(FromUnsigned(value)) {}
Bignum::Bignum(uint64_t value) : number(FromUnsigned(value)) {}

Bignum::Bignum(std::string_view text) : number(ParseDecimal(text)) {
	std::size_t i = 0;
	while (i < text.size() && (IsSpace(text[i]) || text[i] == '-'))
		++i;
	for (; i < text.size(); ++i)
		if (!IsDigit(text[i]))
			throw std::invalid_argument("Cannot initialize with non-numerical values");
}

Bignum::Bignum(const uint8_t* bigEndianBytes, std::size_t length, bool negative)
    : number(FromBigEndianBytes(bigEndianBytes, length, negative)) {}

Bignum::Bignum(const Bignum& other) : number(Duplicate(other.number.get())) {}
Bignum::Bignum(Bignum&& other) noexcept : number(std::move(other.number)) {}
Bignum::~Bignum() = default;

Bignum Bignum::operator=(const Bignum& other) {
	if (this != &other)
		number = Duplicate(other.Get());
	return *this;
}

Bignum Bignum::operator=(Bignum&& other) {
	if (this != &other)
		number = std::move(other.number);
	return *this;
}

Bignum Bignum::operator=(const std::string& text) {
	number = ParseDecimal(text);
	return *this;
}

bignum_st* Bignum::Get() const {
	if (!number)
		throw std::logic_error("Bignum holds no number (it was moved from)");
	return number.get();
}

bool Bignum::IsZero() const {
	return BN_is_zero(Get());
}

bool Bignum::IsPositive() const {
	return !BN_is_negative(Get());
}

int Bignum::Size() const {
	return BN_num_bytes(Get());
}

int Bignum::WriteInto(uint8_t* out) const {
	return BN_bn2bin(Get(), out);
}

std::vector<uint8_t> Bignum::ToBigEndianBytes() const {
	std::vector<uint8_t> bytes(static_cast<std::size_t>(Size()));
	if (!bytes.empty())
		WriteInto(bytes.data());
	return bytes;
}

std::string Bignum::ToString() const {
	char* text = BN_bn2dec(Get());
	if (!text)
		throw std::bad_alloc();
	std::string result(text);
	OPENSSL_free(text);
	return result;
}

uint64_t Bignum::Hash() const {
	int size = Size();
	if (size > 512)
		return static_cast<uint64_t>(size);
	uint8_t buffer[512];
	WriteInto(buffer);
	uint64_t hash = 0;
	for (int i = 0; i < size; ++i)
		hash ^= static_cast<uint64_t>(buffer[i]) << (8 * (i % 8));
	return hash;
}

bool Bignum::Magnitude64(uint64_t& magnitude) const {
	const BIGNUM* bn = Get();
	if (BN_num_bits(bn) > 64)
		return false;
	static_assert(sizeof(BN_ULONG) == sizeof(uint64_t), "64-bit BIGNUM words expected");
	magnitude = BN_get_word(bn);
	return true;
}

bool Bignum::EqualsUnsigned(uint64_t value) const {
	uint64_t magnitude = 0;
	return IsPositive() && Magnitude64(magnitude) && magnitude == value;
}

bool Bignum::Equals(int64_t value) const {
	uint64_t magnitude = 0;
	if (!Magnitude64(magnitude) || IsPositive() != (value >= 0))
		return false;
	uint64_t expected = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
	return magnitude == expected;
}

bool Bignum::operator==(const Bignum& other) const { return BN_cmp(Get(), other.Get()) == 0; }
bool Bignum::operator!=(const Bignum& other) const { return BN_cmp(Get(), other.Get()) != 0; }
bool Bignum::operator<(const Bignum& other) const { return BN_cmp(Get(), other.Get()) < 0; }
bool Bignum::operator<=(const Bignum& other) const { return BN_cmp(Get(), other.Get()) <= 0; }
bool Bignum::operator>(const Bignum& other) const { return BN_cmp(Get(), other.Get()) > 0; }
bool Bignum::operator>=(const Bignum& other) const { return BN_cmp(Get(), other.Get()) >= 0; }
bool Bignum::operator==(int8_t other) const { return Equals(other); }
bool Bignum::operator==(int16_t other) const { return Equals(other); }
bool Bignum::operator==(int32_t other) const { return Equals(other); }
bool Bignum::operator==(int64_t other) const { return Equals(other); }
bool Bignum::operator==(uint8_t other) const { return EqualsUnsigned(other); }
bool Bignum::operator==(uint16_t other) const { return EqualsUnsigned(other); }
bool Bignum::operator==(uint32_t other) const { return EqualsUnsigned(other); }
bool Bignum::operator==(uint64_t other) const { return EqualsUnsigned(other); }

Bignum Bignum::operator+(const Bignum& other) const {
	auto r = NewNumber();
	if (!BN_add(r.get(), Get(), other.Get()))
		Fail("BN_sum failed, error 0x");
	return Bignum(std::move(r));
}

Bignum Bignum::operator-(const Bignum& other) const {
	auto r = NewNumber();
	if (!BN_sub(r.get(), Get(), other.Get()))
		Fail("BN_sub failed, error 0x");
	return Bignum(std::move(r));
}

Bignum Bignum::operator-() const {
	auto r = Duplicate(Get());
	if (!BN_is_zero(r.get()))
		BN_set_negative(r.get(), BN_is_negative(r.get()) ? 0 : 1);
	return Bignum(std::move(r));
}

Bignum Bignum::operator*(const Bignum& other) const {
	auto r = NewNumber();
	Context ctx;
	if (!BN_mul(r.get(), Get(), other.Get(), ctx.ctx))
		Fail("BN_mul failed, error 0x");
	return Bignum(std::move(r));
}

Bignum Bignum::operator%(const Bignum& other) const {
	auto r = NewNumber();
	Context ctx;
	if (!BN_div(nullptr, r.get(), Get(), other.Get(), ctx.ctx))
		Fail("BN_mod failed, error 0x");
	return Bignum(std::move(r));
}

Bignum Bignum::operator<<(int n) const {
	if (n < 0)
		throw std::invalid_argument("n needs to be a positive value");
	auto r = NewNumber();
	if (n == 1) {
		if (!BN_lshift1(r.get(), Get()))
			Fail("BN_lshift1 failed, error 0x");
	} else if (!BN_lshift(r.get(), Get(), n)) {
		Fail("BN_lshift2 failed, error 0x");
	}
	return Bignum(std::move(r));
}

Bignum Bignum::operator>>(int n) const {
	if (n < 0)
		throw std::invalid_argument("n needs to be a positive value");
	auto r = NewNumber();
	if (n == 1) {
		if (!BN_rshift1(r.get(), Get()))
			Fail("BN_rshift1 failed, error 0x");
	} else if (!BN_rshift(r.get(), Get(), n)) {
		Fail("BN_rshift failed, error 0x");
	}
	return Bignum(std::move(r));
}

Bignum Bignum::operator<<(const Bignum& n) const { return *this << n.To<int32_t>(); }
Bignum Bignum::operator>>(const Bignum& n) const { return *this >> n.To<int32_t>(); }

// The in-place forms compute into a new number first, so a failure leaves the object as it was.
Bignum& Bignum::operator+=(const Bignum& other) {
	number = std::move((*this + other).number);
	return *this;
}

Bignum& Bignum::operator-=(const Bignum& other) {
	number = std::move((*this - other).number);
	return *this;
}

Bignum& Bignum::operator*=(const Bignum& other) {
	number = std::move((*this * other).number);
	return *this;
}

Bignum& Bignum::operator%=(const Bignum& other) {
	number = std::move((*this % other).number);
	return *this;
}

Bignum& Bignum::operator<<=(int n) {
	number = std::move((*this << n).number);
	return *this;
}

Bignum& Bignum::operator>>=(int n) {
	number = std::move((*this >> n).number);
	return *this;
}

Bignum Bignum::operator++() {
	if (!BN_add_word(Get(), 1))
		Fail("BN_add_word failed, error 0x");
	return *this;
}

Bignum Bignum::operator++(int) {
	Bignum old(*this);
	++*this;
	return old;
}

Bignum Bignum::operator--() {
	if (!BN_sub_word(Get(), 1))
		Fail("BN_sub_word failed, error 0x");
	return *this;
}

Bignum Bignum::operator--(int) {
	Bignum old(*this);
	--*this;
	return old;
}

std::ostream& operator<<(std::ostream& os, const Bignum& value) {
	return os << value.ToString();
}

} // namespace Core
