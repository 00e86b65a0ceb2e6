#pragma once

#include "Frames/EthernetFrameBuilder/Base.h"

#include <cstdint>
#include <string_view>

namespace Frames::EthernetFrameBuilder {

// The builder classes add no members to Base; each re-types a Base at its current layer with
// its constructor from a Base (a copy: layer offset included, Arbitrary 0).

// ICMP header (8 bytes).
class ICMPBuilder : public Base {
public:
	enum class Types : uint8_t {
		EchoReply = 0,
		DestinationUnreachable = 3,
		SourceQuench = 4,
		RedirectMessage = 5,
		EchoRequest = 8,
		RouterAdvertisement = 9,
		RouterSolicitation = 10,
		TimeExceeded = 11,
		ParameterProblem = 12,
		Timestamp = 13,
		TimestampReply = 14,
		InformationRequest = 15,
		InformationReply = 16,
		AddressMaskRequst = 17, // spelled so
		AddressMaskReply = 18,
		Traceroute = 30,
		ExtendedEchoRequest = 42,
		ExtendedEchoReply = 43,
	};
	// One name per (type, code) pair; values repeat across types.
	enum class Codes : uint8_t {
		EchoReply = 0,
		DestinationNetworkUnreachable = 0,
		DestinationHostUnreachable = 1,
		DestinationProtocolUnreachable = 2,
		DestinationPortUnreachable = 3,
		FragmentationRequired = 4,
		SourceRouteFailed = 5,
		DestinationNetworkUnknown = 6,
		DestinationHostUnknown = 7,
		SourceHostIsolated = 8,
		NetworkAdministrativelyProhibited = 9,
		HostAdministrativelyProhibited = 10,
		NetworkUnreachable = 11,
		HostUnreachable = 12,
		CommunicationAdministrativelyProhibited = 13,
		HostPrecedenceViolation = 14,
		PrecedenceCutoffInEffect = 15,
		SourceQuench = 0,
		RedirectDatagramForTheNetwork = 0,
		RedirectDatagramForTheHost = 1,
		RedirectDatagramForTheToSAndNetwork = 2,
		RedirectDatagramForTheToSAndHost = 3,
		EchoRequest = 0,
		RouterAdvertisement = 0,
		RouterSolicitation = 0,
		TTLExpiredInTransit = 0,
		FragmentReassemblyTimeExceeded = 1,
		PointerIndicatesTheError = 0,
		MissingARequiredOption = 1,
		BadLength = 2,
		Timestamp = 0,
		TimestampReply = 0,
		InformationRequest = 0,
		InformationReply = 0,
		AddressMaskRequest = 0,
		AddressMaskReply = 0,
		RequestExtendedEcho = 0,
		NoError = 0,
		MalformedQuery = 1,
		NoSuchInterface = 2,
		NoSuchTableEntry = 3,
		MultipleInterfacesSatisfyQuery = 4,
	};

	explicit ICMPBuilder(const Base& base) : Base(base) {}
	ICMPBuilder(TakeOverTag tag, Base& from) : Base(tag, from, 8) {}

	ICMPBuilder& ICMPType(Types type);
	ICMPBuilder& Code(Codes code);
	ICMPBuilder& Checksum(uint16_t checksum);
	ICMPBuilder& RestOfHeader(uint32_t roh);
};

// UDP header (8 bytes) and payload.
class UDPBuilder : public Base {
public:
	explicit UDPBuilder(const Base& base) : Base(base) {}
	UDPBuilder(TakeOverTag tag, Base& from) : Base(tag, from, 8) {}

	UDPBuilder& SourcePort(uint16_t port);
	UDPBuilder& DestinationPort(uint16_t port);
	UDPBuilder& Length(uint16_t length);
	UDPBuilder& Checksum(uint16_t checksum);
	UDPBuilder& AppendPayload(const Core::BytesView& data);
	// The RFC 768 checksum over the IPv4 pseudo-header and Length bytes from the UDP header;
	// nothing without an IPv4 layer in the chain. A result of 0 is written as 0xFFFF.
	UDPBuilder& UpdateChecksum();
};

// TCP header (20 bytes, data offset 5; options appended later) and payload.
class TCPBuilder : public Base {
public:
	explicit TCPBuilder(const Base& base) : Base(base) {}
	TCPBuilder(TakeOverTag tag, Base& from);

	TCPBuilder& SourcePort(uint16_t port);
	TCPBuilder& DestinationPort(uint16_t port);
	TCPBuilder& SequenceNumber(uint32_t num);
	TCPBuilder& AcknowledgmentNumber(uint32_t num);
	TCPBuilder& DataOffset(uint8_t offset);
	// Nine flag bits: NS in byte 12, the others in byte 13.
	TCPBuilder& Flags(uint16_t flags);
	TCPBuilder& WindowSize(uint16_t size);
	TCPBuilder& Checksum(uint16_t checksum);
	TCPBuilder& UrgentPointer(uint16_t urg);
	// Appends the option and sets the data offset to the header length; past 60 bytes
	// std::length_error and nothing changes.
	TCPBuilder& AppendOption(uint32_t option);
	TCPBuilder& AppendPayload(const Core::BytesView& data);
};

// A raw IPv4 payload: no header of its own.
class IPv4RawBuilder : public Base {
public:
	explicit IPv4RawBuilder(const Base& base) : Base(base) {}
	IPv4RawBuilder(TakeOverTag tag, Base& from) : Base(tag, from, 0) {}

	IPv4RawBuilder& AppendPayload(const Core::BytesView& data);
};

// IPv4 header (20 bytes, version/IHL 0x45; options appended later).
class IPv4Builder : public Base {
public:
	enum class Protocols : uint8_t { ICMP = 1, IGMP = 2, IPv4 = 4, TCP = 6, UDP = 17 };

	explicit IPv4Builder(const Base& base) : Base(base) {}
	IPv4Builder(TakeOverTag tag, Base& from);

	IPv4Builder& DifferentiatedServicesCodePoint(uint8_t dscp);
	IPv4Builder& ExplicitCongestionNotification(uint8_t ecn);
	IPv4Builder& TotalLength(uint16_t tl);
	IPv4Builder& Identification(uint16_t id);
	IPv4Builder& Flags(uint8_t flags);
	IPv4Builder& FragmentOffset(uint16_t fo);
	IPv4Builder& TimeToLive(uint8_t ttl);
	IPv4Builder& Protocol(Protocols protocol);
	IPv4Builder& HeaderChecksum(uint16_t hc);
	IPv4Builder& SourceIPAddress(std::string_view set);
	IPv4Builder& DestinationIPAddress(std::string_view set);
	// Appends the option and sets byte 0 to 0x40 + header length / 4; past 60 bytes
	// std::length_error and nothing changes.
	IPv4Builder& AppendOption(uint32_t option);
	// The RFC 791 header checksum over 4 × IHL bytes.
	IPv4Builder& UpdateChecksum();

	ICMPBuilder ICMP();
	UDPBuilder UDP();
	TCPBuilder TCP();
	IPv4RawBuilder Raw();

private:
	// Writes the protocol byte for the next layer, adjusting a checksum already set.
	void WriteNextProtocol(uint8_t protocol);
};

// ARP packet for Ethernet and IPv4 (28 bytes).
class ARPBuilder : public Base {
public:
	enum class HardwareTypes : uint16_t { Reserved = 0, Ethernet = 1 };
	enum class ProtocolTypes : uint16_t { Reserved = 0, IPv4 = 0x0800 };
	enum class Operations : uint16_t { Request = 1, Reply = 2 };

	explicit ARPBuilder(const Base& base) : Base(base) {}
	ARPBuilder(TakeOverTag tag, Base& from) : Base(tag, from, 28) {}

	ARPBuilder& HardwareType(HardwareTypes ht);
	ARPBuilder& ProtocolType(ProtocolTypes pt);
	ARPBuilder& HardwareAddressLength(uint8_t hal);
	ARPBuilder& ProtocolAddressLength(uint8_t pal);
	ARPBuilder& Operation(Operations operation);
	ARPBuilder& SenderHardwareAddress(std::string_view set);
	ARPBuilder& SenderProtocolAddress(std::string_view set);
	ARPBuilder& TargetHardwareAddress(std::string_view set);
	ARPBuilder& TargetProtocolAddress(std::string_view set);
};

// 802.1Q tag control information and inner EtherType (4 bytes).
class VLANBuilder : public Base {
public:
	explicit VLANBuilder(const Base& base) : Base(base) {}
	VLANBuilder(TakeOverTag tag, Base& from) : Base(tag, from, 4) {}

	VLANBuilder& PriorityCodePoint(uint8_t pcp);
	VLANBuilder& DropEligibleIndicator(uint8_t dei);
	VLANBuilder& VLANIdentifier(uint16_t vid);

	IPv4Builder IPv4();
};

// Ethernet II header (14 bytes).
class FrameBuilder : public Base {
public:
	enum class EtherTypes : uint16_t { IPv4 = 0x0800, ARP = 0x0806, VLAN = 0x8100, IPv6 = 0x86DD };

	// 14 zero bytes with a zero mask at layer offset 0.
	FrameBuilder();
	explicit FrameBuilder(const Base& base) : Base(base) {}

	FrameBuilder& DestinationMACAddress(std::string_view set);
	FrameBuilder& SourceMACAddress(std::string_view set);
	FrameBuilder& EtherType(EtherTypes set);

	ARPBuilder ARP();
	IPv4Builder IPv4();
	VLANBuilder VLAN();
};

} // namespace Frames::EthernetFrameBuilder
