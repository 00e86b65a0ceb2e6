#include "Frames/EthernetFrameBuilder/Builders.h"

#include <stdexcept>
#include <string>

namespace Frames::EthernetFrameBuilder {

namespace {

constexpr std::size_t MaxHeaderLength = 60;

} // namespace

// ---- FrameBuilder ------------------------------------------------------------------------------

FrameBuilder::FrameBuilder() {
	bytes.Reserve(128);
	mask.Reserve(128);
	bytes.Write().assign(14, 0x00);
	mask.Write().assign(14, 0x00);
}

FrameBuilder& FrameBuilder::DestinationMACAddress(std::string_view set) {
	uint8_t mac[6];
	ParseMAC(set, mac);
	WriteRaw(0, mac, 6);
	return *this;
}

FrameBuilder& FrameBuilder::SourceMACAddress(std::string_view set) {
	uint8_t mac[6];
	ParseMAC(set, mac);
	WriteRaw(6, mac, 6);
	return *this;
}

FrameBuilder& FrameBuilder::EtherType(EtherTypes set) {
	WriteField(12, static_cast<uint16_t>(set), 2);
	return *this;
}

ARPBuilder FrameBuilder::ARP() {
	WriteField(12, static_cast<uint16_t>(EtherTypes::ARP), 2);
	return ARPBuilder(TakeOverTag{}, *this);
}

IPv4Builder FrameBuilder::IPv4() {
	WriteField(12, static_cast<uint16_t>(EtherTypes::IPv4), 2);
	return IPv4Builder(TakeOverTag{}, *this);
}

VLANBuilder FrameBuilder::VLAN() {
	WriteField(12, static_cast<uint16_t>(EtherTypes::VLAN), 2);
	return VLANBuilder(TakeOverTag{}, *this);
}

// ---- VLANBuilder -------------------------------------------------------------------------------

VLANBuilder& VLANBuilder::PriorityCodePoint(uint8_t pcp) {
	OrBits(0, static_cast<uint8_t>(pcp << 5), 0xE0);
	return *this;
}

VLANBuilder& VLANBuilder::DropEligibleIndicator(uint8_t dei) {
	OrBits(0, static_cast<uint8_t>((dei & 1) << 4), 0x10);
	return *this;
}

VLANBuilder& VLANBuilder::VLANIdentifier(uint16_t vid) {
	Check(0, 2);
	OrBits(0, static_cast<uint8_t>((vid >> 8) & 0x0F), 0x0F);
	SetByte(1, static_cast<uint8_t>(vid & 0xFF), 0xFF);
	return *this;
}

IPv4Builder VLANBuilder::IPv4() {
	WriteField(2, static_cast<uint16_t>(FrameBuilder::EtherTypes::IPv4), 2);
	return IPv4Builder(TakeOverTag{}, *this);
}

// ---- ARPBuilder --------------------------------------------------------------------------------

ARPBuilder& ARPBuilder::HardwareType(HardwareTypes ht) {
	WriteField(0, static_cast<uint16_t>(ht), 2);
	return *this;
}

ARPBuilder& ARPBuilder::ProtocolType(ProtocolTypes pt) {
	WriteField(2, static_cast<uint16_t>(pt), 2);
	return *this;
}

ARPBuilder& ARPBuilder::HardwareAddressLength(uint8_t hal) {
	WriteField(4, hal, 1);
	return *this;
}

ARPBuilder& ARPBuilder::ProtocolAddressLength(uint8_t pal) {
	WriteField(5, pal, 1);
	return *this;
}

ARPBuilder& ARPBuilder::Operation(Operations operation) {
	WriteField(6, static_cast<uint16_t>(operation), 2);
	return *this;
}

ARPBuilder& ARPBuilder::SenderHardwareAddress(std::string_view set) {
	uint8_t mac[6];
	ParseMAC(set, mac);
	WriteRaw(8, mac, 6);
	return *this;
}

ARPBuilder& ARPBuilder::SenderProtocolAddress(std::string_view set) {
	uint8_t ip[4];
	ParseIPv4(set, ip);
	WriteRaw(14, ip, 4);
	return *this;
}

ARPBuilder& ARPBuilder::TargetHardwareAddress(std::string_view set) {
	uint8_t mac[6];
	ParseMAC(set, mac);
	WriteRaw(18, mac, 6);
	return *this;
}

ARPBuilder& ARPBuilder::TargetProtocolAddress(std::string_view set) {
	uint8_t ip[4];
	ParseIPv4(set, ip);
	WriteRaw(24, ip, 4);
	return *this;
}

// ---- IPv4Builder -------------------------------------------------------------------------------

IPv4Builder::IPv4Builder(TakeOverTag tag, Base& from) : Base(tag, from, 20) {
	SetByte(0, 0x45, 0xFF);
	ipHeaderOffset = layerOffset;
	ipVersion = 4;
}

IPv4Builder& IPv4Builder::DifferentiatedServicesCodePoint(uint8_t dscp) {
	OrBits(1, static_cast<uint8_t>(dscp << 2), 0xFC);
	return *this;
}

IPv4Builder& IPv4Builder::ExplicitCongestionNotification(uint8_t ecn) {
	OrBits(1, static_cast<uint8_t>(ecn & 3), 0x03);
	return *this;
}

IPv4Builder& IPv4Builder::TotalLength(uint16_t tl) {
	WriteField(2, tl, 2);
	return *this;
}

IPv4Builder& IPv4Builder::Identification(uint16_t id) {
	WriteField(4, id, 2);
	return *this;
}

IPv4Builder& IPv4Builder::Flags(uint8_t flags) {
	OrBits(6, static_cast<uint8_t>((flags & 7) << 5), 0xE0);
	return *this;
}

IPv4Builder& IPv4Builder::FragmentOffset(uint16_t fo) {
	Check(6, 2);
	OrBits(6, static_cast<uint8_t>((fo >> 8) & 0x1F), 0x1F);
	SetByte(7, static_cast<uint8_t>(fo & 0xFF), 0xFF);
	return *this;
}

IPv4Builder& IPv4Builder::TimeToLive(uint8_t ttl) {
	WriteField(8, ttl, 1);
	return *this;
}

IPv4Builder& IPv4Builder::Protocol(Protocols protocol) {
	WriteField(9, static_cast<uint8_t>(protocol), 1);
	return *this;
}

IPv4Builder& IPv4Builder::HeaderChecksum(uint16_t hc) {
	WriteField(10, hc, 2);
	return *this;
}

IPv4Builder& IPv4Builder::SourceIPAddress(std::string_view set) {
	uint8_t ip[4];
	ParseIPv4(set, ip);
	WriteRaw(12, ip, 4);
	return *this;
}

IPv4Builder& IPv4Builder::DestinationIPAddress(std::string_view set) {
	uint8_t ip[4];
	ParseIPv4(set, ip);
	WriteRaw(16, ip, 4);
	return *this;
}

IPv4Builder& IPv4Builder::AppendOption(uint32_t option) {
	Check(0, 1);
	const std::size_t headerLength = LayerLength() + 4;
	if (headerLength > MaxHeaderLength)
		throw std::length_error("An IPv4 header cannot be longer than 60 bytes: the option is refused");
	const uint8_t data[4] = {static_cast<uint8_t>(option >> 24), static_cast<uint8_t>(option >> 16),
	                         static_cast<uint8_t>(option >> 8), static_cast<uint8_t>(option)};
	Append(data, 4, 0xFF);
	bytes.Write()[layerOffset] = static_cast<uint8_t>(0x40 + headerLength / 4);
	return *this;
}

IPv4Builder& IPv4Builder::UpdateChecksum() {
	Check(0, 12);
	const std::size_t headerLength = 4u * (ByteAt(0) & 0x0F);
	Check(0, headerLength);
	auto& b = bytes.Write();
	b[layerOffset + 10] = 0;
	b[layerOffset + 11] = 0;
	const uint16_t checksum = static_cast<uint16_t>(~FoldOnesComplement(OnesComplementSum(b.data() + layerOffset, headerLength)));
	WriteField(10, checksum, 2);
	return *this;
}

void IPv4Builder::WriteNextProtocol(uint8_t protocol) {
	Check(8, 4);
	const bool checksumSet = MaskAt(10) == 0xFF && MaskAt(11) == 0xFF;
	const uint16_t oldWord = static_cast<uint16_t>((ByteAt(8) << 8) | ByteAt(9));
	const uint16_t newWord = static_cast<uint16_t>((ByteAt(8) << 8) | protocol);
	WriteField(9, protocol, 1);
	if (checksumSet && oldWord != newWord) {
		// RFC 1624, eqn. 3: HC' = ~(~HC + ~m + m').
		const uint16_t oldChecksum = static_cast<uint16_t>((ByteAt(10) << 8) | ByteAt(11));
		const uint64_t sum = static_cast<uint16_t>(~oldChecksum) + static_cast<uint64_t>(static_cast<uint16_t>(~oldWord)) + newWord;
		WriteField(10, static_cast<uint16_t>(~FoldOnesComplement(sum)), 2);
	}
}

ICMPBuilder IPv4Builder::ICMP() {
	WriteNextProtocol(static_cast<uint8_t>(Protocols::ICMP));
	return ICMPBuilder(TakeOverTag{}, *this);
}

UDPBuilder IPv4Builder::UDP() {
	WriteNextProtocol(static_cast<uint8_t>(Protocols::UDP));
	return UDPBuilder(TakeOverTag{}, *this);
}

TCPBuilder IPv4Builder::TCP() {
	WriteNextProtocol(static_cast<uint8_t>(Protocols::TCP));
	return TCPBuilder(TakeOverTag{}, *this);
}

IPv4RawBuilder IPv4Builder::Raw() {
	Check(0, 1);
	return IPv4RawBuilder(TakeOverTag{}, *this);
}

// ---- IPv4RawBuilder ----------------------------------------------------------------------------

IPv4RawBuilder& IPv4RawBuilder::AppendPayload(const Core::BytesView& data) {
	Append(data.data(), data.size(), 0xFF);
	return *this;
}

// ---- ICMPBuilder -------------------------------------------------------------------------------

ICMPBuilder& ICMPBuilder::ICMPType(Types type) {
	WriteField(0, static_cast<uint8_t>(type), 1);
	return *this;
}

ICMPBuilder& ICMPBuilder::Code(Codes code) {
	WriteField(1, static_cast<uint8_t>(code), 1);
	return *this;
}

ICMPBuilder& ICMPBuilder::Checksum(uint16_t checksum) {
	WriteField(2, checksum, 2);
	return *this;
}

ICMPBuilder& ICMPBuilder::RestOfHeader(uint32_t roh) {
	WriteField(4, roh, 4);
	return *this;
}

// ---- UDPBuilder --------------------------------------------------------------------------------

UDPBuilder& UDPBuilder::SourcePort(uint16_t port) {
	WriteField(0, port, 2);
	return *this;
}

UDPBuilder& UDPBuilder::DestinationPort(uint16_t port) {
	WriteField(2, port, 2);
	return *this;
}

UDPBuilder& UDPBuilder::Length(uint16_t length) {
	WriteField(4, length, 2);
	return *this;
}

UDPBuilder& UDPBuilder::Checksum(uint16_t checksum) {
	WriteField(6, checksum, 2);
	return *this;
}

UDPBuilder& UDPBuilder::AppendPayload(const Core::BytesView& data) {
	Append(data.data(), data.size(), 0xFF);
	return *this;
}

UDPBuilder& UDPBuilder::UpdateChecksum() {
	if (ipVersion != 4)
		return *this;
	Check(0, 8);
	const std::size_t length = (static_cast<std::size_t>(ByteAt(4)) << 8) | ByteAt(5);
	Check(0, length);
	const auto& read = bytes.Read();
	if (ipHeaderOffset > read.size() || read.size() - ipHeaderOffset < 20)
		throw std::out_of_range("Ethernet frame builder: the IPv4 header at " + std::to_string(ipHeaderOffset) +
		                        " lies beyond the end of the buffer (" + std::to_string(read.size()) + " bytes)");
	auto& b = bytes.Write();
	b[layerOffset + 6] = 0;
	b[layerOffset + 7] = 0;
	uint64_t sum = OnesComplementSum(b.data() + ipHeaderOffset + 12, 8);
	const uint8_t protocol[2] = {0x00, 0x11};
	sum = OnesComplementSum(protocol, 2, sum);
	sum = OnesComplementSum(b.data() + layerOffset + 4, 2, sum);
	sum = OnesComplementSum(b.data() + layerOffset, length, sum);
	uint16_t checksum = static_cast<uint16_t>(~FoldOnesComplement(sum));
	if (checksum == 0)
		checksum = 0xFFFF;
	WriteField(6, checksum, 2);
	return *this;
}

// ---- TCPBuilder --------------------------------------------------------------------------------

TCPBuilder::TCPBuilder(TakeOverTag tag, Base& from) : Base(tag, from, 20) {
	OrBits(12, 0x50, 0xF0);
}

TCPBuilder& TCPBuilder::SourcePort(uint16_t port) {
	WriteField(0, port, 2);
	return *this;
}

TCPBuilder& TCPBuilder::DestinationPort(uint16_t port) {
	WriteField(2, port, 2);
	return *this;
}

TCPBuilder& TCPBuilder::SequenceNumber(uint32_t num) {
	WriteField(4, num, 4);
	return *this;
}

TCPBuilder& TCPBuilder::AcknowledgmentNumber(uint32_t num) {
	WriteField(8, num, 4);
	return *this;
}

TCPBuilder& TCPBuilder::DataOffset(uint8_t offset) {
	ReplaceBits(12, 0xF0, static_cast<uint8_t>((offset & 0x0F) << 4));
	return *this;
}

TCPBuilder& TCPBuilder::Flags(uint16_t flags) {
	Check(12, 2);
	OrBits(12, static_cast<uint8_t>((flags >> 8) & 1), 0x01);
	SetByte(13, static_cast<uint8_t>(flags & 0xFF), 0xFF);
	return *this;
}

TCPBuilder& TCPBuilder::WindowSize(uint16_t size) {
	WriteField(14, size, 2);
	return *this;
}

TCPBuilder& TCPBuilder::Checksum(uint16_t checksum) {
	WriteField(16, checksum, 2);
	return *this;
}

TCPBuilder& TCPBuilder::UrgentPointer(uint16_t urg) {
	WriteField(18, urg, 2);
	return *this;
}

TCPBuilder& TCPBuilder::AppendOption(uint32_t option) {
	Check(12, 1);
	const std::size_t headerLength = LayerLength() + 4;
	if (headerLength > MaxHeaderLength)
		throw std::length_error("A TCP header cannot be longer than 60 bytes: the option is refused");
	const uint8_t data[4] = {static_cast<uint8_t>(option >> 24), static_cast<uint8_t>(option >> 16),
	                         static_cast<uint8_t>(option >> 8), static_cast<uint8_t>(option)};
	Append(data, 4, 0xFF);
	ReplaceBits(12, 0xF0, static_cast<uint8_t>((headerLength / 4) << 4));
	return *this;
}

TCPBuilder& TCPBuilder::AppendPayload(const Core::BytesView& data) {
	Append(data.data(), data.size(), 0xFF);
	return *this;
}

} // namespace Frames::EthernetFrameBuilder
