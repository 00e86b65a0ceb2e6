#pragma once

#include "Frames/EthernetFrame.h"
#include "Frames/SharedBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The Ethernet frame builders (Part 24.105): a chain of typed views over one growing buffer.
// A FrameBuilder starts with a zeroed 14-byte Ethernet II header; a next-layer operation writes
// the current layer's type field, appends the next zeroed header and returns a builder of the
// next layer's class that has taken the whole buffer over. Every setter writes at fixed
// positions from the start of its own header (big-endian) and sets the same bits in a mask of
// the same length, so that the mask says which bits were written (the Ethernet matcher's
// pattern). Nothing is computed behind the caller's back, with one exception: when a next layer
// writes the IPv4 protocol byte, a header checksum already set is adjusted (RFC 1624), so the
// documented order (IPv4 fields, UpdateChecksum, then UDP/TCP/ICMP) gives a valid header.
//
// Errors: "Invalid MAC Address" / "Invalid IPv4 Address" (std::runtime_error) for bad text; a
// call that would touch bytes beyond the buffer (a builder whose buffer was taken over, an IHL
// or UDP Length pointing past the end) throws std::out_of_range; an option that would make an
// IPv4 or TCP header longer than 60 bytes throws std::length_error. A call that throws changes
// nothing. Views (Data, MaskView) keep the bytes of their moment. One thread at a time.
namespace Frames::EthernetFrameBuilder {

class Base : public EthernetFrame {
public:
	// An empty builder: no bytes, layer offset 0.
	Base() = default;
	// A copy (as Clone): bytes, mask, timestamp, layer offset, IP members; Arbitrary 0.
	Base(const Base& other);
	Base& operator=(const Base& other);

	const std::type_info& GetTypeInfo() const override { return typeid(EthernetFrame); }
	const void* GetMostDerived() const override { return this; }

	// A new Base (never the builder's own class) with the same content.
	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return nullptr; }

	Core::BytesView Data() const override { return bytes.View(); }
	FrameType GetType() const override { return FrameType::Ethernet; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	bool IsPreemptionEnabled() const override { return false; }
	uint8_t PreemptionFlags() const override { return 0; }
	bool IsFCSAvailable() const override { return false; }
	bool IsFrameTooShort() const override { return false; }
	bool IsNoPadding() const override { return false; }

	// The byte vector itself (unshared first), for the next layer to take over.
	virtual std::vector<uint8_t>& MutableBytes();

	// A new Base that takes the bytes and the mask over and copies timestamp, layer offset and
	// the IP members (Arbitrary 0); this builder is left with no bytes and no mask.
	std::shared_ptr<Base> BuildFrame();
	std::vector<uint8_t> GetBytes() const { return bytes.Read(); }
	std::vector<uint8_t> GetMask() const { return mask.Read(); }
	Core::BytesView MaskView() const { return mask.View(); }

	std::size_t LayerOffset() const noexcept { return layerOffset; }
	std::size_t IPHeaderOffset() const noexcept { return ipHeaderOffset; }
	uint8_t IPVersion() const noexcept { return ipVersion; }

protected:
	struct TakeOverTag {};
	// The next layer: takes `from`'s bytes and mask over, starts its header at their length,
	// appends `headerSize` zero bytes (zero mask), carries timestamp and IP members.
	Base(TakeOverTag, Base& from, std::size_t headerSize);

	// Throws std::out_of_range unless [layer offset + pos, + width) lies inside the buffer.
	void Check(std::size_t pos, std::size_t width) const;
	// Writes `width` bytes of value big-endian at pos with mask 0xFF each.
	void WriteField(std::size_t pos, uint64_t value, std::size_t width);
	void WriteRaw(std::size_t pos, const uint8_t* data, std::size_t width);
	// byte |= value, mask |= maskBits.
	void OrBits(std::size_t pos, uint8_t value, uint8_t maskBits);
	// The bits of fieldMask in the byte become those of value; mask |= fieldMask.
	void ReplaceBits(std::size_t pos, uint8_t fieldMask, uint8_t value);
	// byte := value, mask := maskByte.
	void SetByte(std::size_t pos, uint8_t value, uint8_t maskByte);
	uint8_t ByteAt(std::size_t pos) const { return bytes.Read()[layerOffset + pos]; }
	uint8_t MaskAt(std::size_t pos) const { return mask.Read()[layerOffset + pos]; }
	// Appends at the end of the buffer, the mask with maskByte.
	void Append(const uint8_t* data, std::size_t n, uint8_t maskByte);
	// Header length from the layer offset to the end of the buffer.
	std::size_t LayerLength() const { return bytes.size() > layerOffset ? bytes.size() - layerOffset : 0; }

	static void ParseMAC(std::string_view text, uint8_t out[6]);
	static void ParseIPv4(std::string_view text, uint8_t out[4]);

	SharedBytes bytes;
	SharedBytes mask;
	AtomicTimestamp timestamp;
	std::size_t layerOffset = 0;
	AtomicArbitrary arbitrary;
	std::size_t ipHeaderOffset = 0;
	uint8_t ipVersion = 0;
};

// One's-complement sum of big-endian 16-bit words (a trailing odd byte is the high byte of a
// word), not folded.
uint64_t OnesComplementSum(const uint8_t* data, std::size_t length, uint64_t sum = 0) noexcept;
// Folds the carries into 16 bits.
uint16_t FoldOnesComplement(uint64_t sum) noexcept;

} // namespace Frames::EthernetFrameBuilder
