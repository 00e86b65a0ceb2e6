#include "Frames/EthernetFrameBuilder/Base.h"

#include "Core/Util/Net.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace Frames::EthernetFrameBuilder {

uint64_t OnesComplementSum(const uint8_t* data, std::size_t length, uint64_t sum) noexcept {
	std::size_t i = 0;
	for (; i + 1 < length; i += 2)
		sum += (static_cast<uint32_t>(data[i]) << 8) | data[i + 1];
	if (i < length)
		sum += static_cast<uint32_t>(data[i]) << 8;
	return sum;
}

uint16_t FoldOnesComplement(uint64_t sum) noexcept {
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return static_cast<uint16_t>(sum);
}

Base::Base(const Base& other)
    : EthernetFrame(other), bytes(other.bytes), mask(other.mask), timestamp(other.timestamp),
      layerOffset(other.layerOffset), ipHeaderOffset(other.ipHeaderOffset), ipVersion(other.ipVersion) {}

Base& Base::operator=(const Base& other) {
	if (this == &other)
		return *this;
	bytes = other.bytes;
	mask = other.mask;
	timestamp = other.timestamp;
	layerOffset = other.layerOffset;
	ipHeaderOffset = other.ipHeaderOffset;
	ipVersion = other.ipVersion;
	arbitrary.Store(0);
	SetProcessingFlags(Runtime::ProcessingFlags::NONE, static_cast<Runtime::ProcessingFlags>(0xFF));
	return *this;
}

Base::Base(TakeOverTag, Base& from, std::size_t headerSize)
    : bytes(from.bytes.Take()), mask(from.mask.Take()), timestamp(from.timestamp), layerOffset(bytes.size()),
      ipHeaderOffset(from.ipHeaderOffset), ipVersion(from.ipVersion) {
	auto& b = bytes.Write();
	auto& m = mask.Write();
	b.resize(layerOffset + headerSize, 0x00);
	m.resize(layerOffset + headerSize, 0x00);
}

std::shared_ptr<NetworkEvent> Base::Clone() const {
	return std::make_shared<Base>(*this);
}

std::vector<uint8_t>& Base::MutableBytes() {
	return bytes.Write();
}

std::shared_ptr<Base> Base::BuildFrame() {
	auto frame = std::make_shared<Base>();
	frame->bytes = bytes.Take();
	frame->mask = mask.Take();
	frame->timestamp = timestamp;
	frame->layerOffset = layerOffset;
	frame->ipHeaderOffset = ipHeaderOffset;
	frame->ipVersion = ipVersion;
	return frame;
}

void Base::ThrowBeyondEnd(std::size_t pos, std::size_t width) const {
	throw std::out_of_range("Ethernet frame builder: bytes " + std::to_string(pos) + " to " + std::to_string(pos + width) +
	                        " of the layer at " + std::to_string(layerOffset) + " lie beyond the end of its buffer (" +
	                        std::to_string(bytes.size()) + " bytes)");
}

void Base::WriteField(std::size_t pos, uint64_t value, std::size_t width) {
	auto [b, m] = Span(pos, width);
	for (std::size_t i = 0; i < width; ++i) {
		b[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
		m[i] = 0xFF;
	}
}

void Base::WriteRaw(std::size_t pos, const uint8_t* data, std::size_t width) {
	auto [b, m] = Span(pos, width);
	std::memcpy(b, data, width);
	std::memset(m, 0xFF, width);
}

void Base::OrBits(std::size_t pos, uint8_t value, uint8_t maskBits) {
	auto [b, m] = Span(pos, 1);
	*b |= value;
	*m |= maskBits;
}

void Base::ReplaceBits(std::size_t pos, uint8_t fieldMask, uint8_t value) {
	auto [b, m] = Span(pos, 1);
	*b = static_cast<uint8_t>((*b & ~fieldMask) | (value & fieldMask));
	*m |= fieldMask;
}

void Base::SetByte(std::size_t pos, uint8_t value, uint8_t maskByte) {
	auto [b, m] = Span(pos, 1);
	*b = value;
	*m = maskByte;
}

void Base::Append(const uint8_t* data, std::size_t n, uint8_t maskByte) {
	SyncMask();
	auto& b = bytes.Write();
	auto& m = mask.Write();
	b.insert(b.end(), data, data + n);
	m.insert(m.end(), n, maskByte);
}

namespace {

int HexDigit(char c) noexcept {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// The canonical form "xx:xx:xx:xx:xx:xx", parsed without allocating; false for any other text.
bool ParseCanonicalMAC(std::string_view text, uint8_t out[6]) noexcept {
	if (text.size() != 17)
		return false;
	for (std::size_t i = 0; i < 6; ++i) {
		const int high = HexDigit(text[3 * i]);
		const int low = HexDigit(text[3 * i + 1]);
		if (high < 0 || low < 0 || (i < 5 && text[3 * i + 2] != ':'))
			return false;
		out[i] = static_cast<uint8_t>(high << 4 | low);
	}
	return true;
}

} // namespace

void Base::ParseMAC(std::string_view text, uint8_t out[6]) {
	// The canonical form reads the same through the Core parser; every other text goes to it.
	if (ParseCanonicalMAC(text, out))
		return;
	auto mac = text.find('\0') == std::string_view::npos ? Core::Util::Net::MACAddressFromString(text) : std::nullopt;
	if (!mac)
		throw std::runtime_error("Invalid MAC Address");
	std::memcpy(out, mac->data(), 6);
}

void Base::ParseIPv4(std::string_view text, uint8_t out[4]) {
	// Dotted decimal is at most 15 characters; anything longer or with a NUL is no address.
	char copy[16];
	if (text.size() >= sizeof(copy) || text.find('\0') != std::string_view::npos)
		throw std::runtime_error("Invalid IPv4 Address");
	std::memcpy(copy, text.data(), text.size());
	copy[text.size()] = '\0';
	auto address = Core::Util::Net::IPv4StringToInt(copy);
	if (!address)
		throw std::runtime_error("Invalid IPv4 Address");
	const uint32_t networkOrder = *address; // the dotted numbers in memory order
	std::memcpy(out, &networkOrder, 4);
}

} // namespace Frames::EthernetFrameBuilder
