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

void Base::Check(std::size_t pos, std::size_t width) const {
	const std::size_t size = bytes.size();
	if (layerOffset > size || pos > size - layerOffset || width > size - layerOffset - pos)
		throw std::out_of_range("Ethernet frame builder: bytes " + std::to_string(pos) + " to " +
		                        std::to_string(pos + width) + " of the layer at " + std::to_string(layerOffset) +
		                        " lie beyond the end of its buffer (" + std::to_string(size) + " bytes)");
}

void Base::WriteField(std::size_t pos, uint64_t value, std::size_t width) {
	Check(pos, width);
	auto& b = bytes.Write();
	auto& m = mask.Write();
	for (std::size_t i = 0; i < width; ++i) {
		b[layerOffset + pos + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
		m[layerOffset + pos + i] = 0xFF;
	}
}

void Base::WriteRaw(std::size_t pos, const uint8_t* data, std::size_t width) {
	Check(pos, width);
	auto& b = bytes.Write();
	auto& m = mask.Write();
	std::memcpy(b.data() + layerOffset + pos, data, width);
	std::memset(m.data() + layerOffset + pos, 0xFF, width);
}

void Base::OrBits(std::size_t pos, uint8_t value, uint8_t maskBits) {
	Check(pos, 1);
	bytes.Write()[layerOffset + pos] |= value;
	mask.Write()[layerOffset + pos] |= maskBits;
}

void Base::ReplaceBits(std::size_t pos, uint8_t fieldMask, uint8_t value) {
	Check(pos, 1);
	auto& byte = bytes.Write()[layerOffset + pos];
	byte = static_cast<uint8_t>((byte & ~fieldMask) | (value & fieldMask));
	mask.Write()[layerOffset + pos] |= fieldMask;
}

void Base::SetByte(std::size_t pos, uint8_t value, uint8_t maskByte) {
	Check(pos, 1);
	bytes.Write()[layerOffset + pos] = value;
	mask.Write()[layerOffset + pos] = maskByte;
}

void Base::Append(const uint8_t* data, std::size_t n, uint8_t maskByte) {
	auto& b = bytes.Write();
	auto& m = mask.Write();
	if (m.size() != b.size())
		m.resize(b.size(), 0x00);
	b.insert(b.end(), data, data + n);
	m.insert(m.end(), n, maskByte);
}

void Base::ParseMAC(std::string_view text, uint8_t out[6]) {
	auto mac = Core::Util::Net::MACAddressFromString(text);
	if (!mac)
		throw std::runtime_error("Invalid MAC Address");
	std::memcpy(out, mac->data(), 6);
}

void Base::ParseIPv4(std::string_view text, uint8_t out[4]) {
	const std::string copy(text);
	if (copy.find('\0') != std::string::npos)
		throw std::runtime_error("Invalid IPv4 Address");
	auto address = Core::Util::Net::IPv4StringToInt(copy.c_str());
	if (!address)
		throw std::runtime_error("Invalid IPv4 Address");
	const uint32_t networkOrder = *address; // the dotted numbers in memory order
	std::memcpy(out, &networkOrder, 4);
}

} // namespace Frames::EthernetFrameBuilder
