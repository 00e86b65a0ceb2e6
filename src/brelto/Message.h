#pragma once
// The device library's message classes: plain data holders for what the library receives from a
// device and for the bus frames it transmits. Always made in shared ownership and passed as
// std::shared_ptr<Message>; a consumer checks `type` and then narrows the pointer with a dynamic
// cast. All fields are public and start at zero, false, empty or disengaged; copying a message
// copies every field, byte vectors included. No locks: whoever shares a message agrees on who
// writes it. The exceptions are a message's timestamp and a frame's description, which the frames
// wrapping a shared message write from any thread: those accesses are relaxed atomic ones, and
// copies read the two fields that way too.

#include "brelto/Network.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace brelto {

class Message {
public:
	// The kind of a message. Codes from 0x8000 up are internal messages (device replies and
	// status); lower codes are bus traffic.
	enum class Type : uint16_t {
		BusFrame = 0,
		CANError = 0x0100,
		InternalStart = 0x8000, // no class carries it: the lowest internal code, for filters
		RawMessage = 0x8001,
		ReadSettings = 0x8002,
		ResetStatus = 0x8003,
		Version = 0x8004,
		Main51 = 0x8005,
		FlexRayControl = 0x8006,
		EthPhy = 0x8007,
		LogicalDiskInfo = 0x8008,
		ExtendedResponse = 0x8009,
		SkorrelResponse = 0x800A,
		ScriptStatus = 0x800B,
		ComponentVersions = 0x800C,
		SupportedFeatures = 0x800D,
		GenericBinaryStatus = 0x800E,
		LiveData = 0x800F,
		HardwareInfo = 0x8010,
		TC10Status = 0x8011,
		AppError = 0x8012,
		GPTPStatus = 0x8013,
		EthernetStatus = 0x8014,
		LogData = 0x8015,
		NetworkMutex = 0x8016,
		ClientId = 0x8017,
		AllMACAddresses = 0x8018,
	};

	explicit Message(Type type) noexcept : type(type) {}
	Message(const Message& other) noexcept : type(other.type), timestamp(LoadRelaxed(other.timestamp)) {}
	Message& operator=(const Message& other) noexcept {
		type = other.type;
		timestamp = LoadRelaxed(other.timestamp);
		return *this;
	}
	virtual ~Message();

	Type type;
	// Device time of the event (the packet's tick count times the decoder's unit), 0 where the
	// packet carries none.
	uint64_t timestamp = 0;

protected:
	template <typename T>
	static T LoadRelaxed(const T& field) noexcept {
		return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
	}
};

// A message that carries bytes on a network.
class RawMessage : public Message {
public:
	RawMessage() noexcept : Message(Type::RawMessage) {}
	explicit RawMessage(Type type) noexcept : Message(type) {}
	~RawMessage() override;

	Network network; // the invalid network until set
	std::vector<uint8_t> data;
};

// The base of all bus frames (type BusFrame).
class Frame : public RawMessage {
public:
	Frame() noexcept : RawMessage(Type::BusFrame) {}
	Frame(const Frame& other)
	    : RawMessage(other), description(LoadRelaxed(other.description)), transmitted(other.transmitted), error(other.error) {}
	Frame& operator=(const Frame& other) {
		RawMessage::operator=(other);
		description = LoadRelaxed(other.description);
		transmitted = other.transmitted;
		error = other.error;
		return *this;
	}
	~Frame() override;

	// Attached by the sender to a transmitted frame and returned by the device with its
	// transmit report; filled from the device's record on receive.
	uint16_t description = 0;
	// The frame is the device's report of a frame this side transmitted.
	bool transmitted = false;
	// The device reported the frame with an error.
	bool error = false;
};

class CANMessage : public Frame {
public:
	~CANMessage() override;

	uint32_t arbID = 0;
	uint8_t wireDLC = 0; // the data length code as on the wire (0-15)
	bool isRemote = false;
	bool isExtended = false;
	bool isCANFD = false;
	bool baudrateSwitch = false;
	bool esiFlag = false; // CAN FD error state indicator
	// Receive status byte 3 bits 5, 6 and 7 (any of them also sets `error`).
	bool errorIndicator5 = false;
	bool errorIndicator6 = false;
	bool errorIndicator7 = false;
};

class EthernetMessage : public Frame {
public:
	// Further receive status, present when the device reports it.
	struct ExtendedStatus {
		uint8_t flag3Bit6 = 0;
		uint8_t flag3Bit7 = 0;
		uint8_t flag4Bit0 = 0;
		uint8_t flag4Bit1 = 0;
		uint8_t byte7 = 0;
		uint8_t byte6 = 0;
		uint8_t spare = 0;
		bool operator==(const ExtendedStatus&) const = default;
	};

	~EthernetMessage() override;

	// The frame check sequence; engaged means it is available (received after the frame, or
	// appended on transmit).
	std::optional<uint32_t> fcs;
	bool shortFrame = false;      // the device reported the frame as too short
	bool suppressPadding = false; // no padding (transmit: do not pad to 60 bytes)
	bool rxFlag1Bit5 = false;
	bool rxFlag3Bit5 = false;
	bool rxFlag1Bit4 = false;
	std::optional<ExtendedStatus> extendedStatus;
	// Engaged means frame preemption is enabled for the frame; the value holds the preemption
	// flags.
	std::optional<uint8_t> preemptionFlags;
};

class FlexRayMessage : public Frame {
public:
	enum class Symbol : uint32_t { None = 0, Unknown = 1, Wakeup = 2, CAS = 3 };
	enum class CRCStatus : uint32_t { OK = 0, Error = 1, NoCRC = 2 };
	enum class Channel : uint32_t { None = 0, A = 1, B = 2, AB = 3 };

	~FlexRayMessage() override;

	uint16_t slotid = 0;
	double tssLength = 0.0;   // seconds
	double frameLength = 0.0; // seconds
	Symbol symbol = Symbol::None; // codes above 3 are invalid
	CRCStatus headerCRCStatus = CRCStatus::OK; // codes above 2 are invalid
	uint16_t headerCRC = 0;
	CRCStatus crcStatus = CRCStatus::OK;
	uint32_t frameCRC = 0;
	Channel channel = Channel::None;
	bool nullFrame = false;
	bool reservedBit = false;
	bool payloadPreamble = false;
	bool sync = false;
	bool startup = false;
	bool dynamic = false;
	uint8_t cycle = 0;
	uint8_t cycleRepetition = 0;
};

// A change of a CAN controller's error counters (type CANError).
class CANErrorMessage : public RawMessage {
public:
	CANErrorMessage() noexcept : RawMessage(Type::CANError) {}
	~CANErrorMessage() override;

	uint8_t transmitErrorCount = 0;
	uint8_t receiveErrorCount = 0;
	bool busOff = false;
	bool errorPassive = false;
	bool errorWarning = false;
	uint8_t errorCode1 = 0;
	uint8_t errorCode0 = 0;
};

} // namespace brelto
