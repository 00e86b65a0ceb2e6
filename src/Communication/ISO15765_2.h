#pragma once

#include "Communication/ISO11898/ISO11898_1Interface.h"
#include "Communication/ISOStandardizedServicePrimitiveInterface.h"
#include "Runtime/Component.h"
#include "Runtime/Point.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace Communication {

// The ISO 15765-2 (ISO-TP) transport: segments messages into classical CAN or CAN FD frames and
// reassembles them, with flow control and the N_As/N_Bs/N_Ar/N_Cr timers, for normal, extended,
// mixed and fixed addressing. It sits on an ISO 11898-1 interface below (attached weakly) and
// offers the service-primitive interface above. It works only while started under a scheduler:
// a 100-microsecond timing callback paces consecutive frames and runs the timers on the
// scheduler's TimeSinceStart.
//
// Only registered addresses are handled: an N_AI (N_SA, N_TA, N_TAtype, N_AE) has a receive
// entry, a transmit entry or both, and one pair of identifiers (data frames, flow control).
//
// Threads: requests on callers' threads, frames and confirmations on the data link's thread, the
// periodic pass on the scheduler's. Every operation takes the transport's recursive instance lock
// first. No lock is held while calling out: the frames for the data link and every callback are
// recorded while locked and delivered, in order, on the same thread once the outermost
// operation has released its locks, so a handler may call the transport again and two
// transports in direct mode on two threads cannot deadlock. A reassembly never allocates a first
// frame's announced length up front, and receiveBufferSize bounds every message.
class ISO15765_2 : public ISOStandardizedServicePrimitiveInterface, public Runtime::Component {
public:
	enum class NetworkAddressType : uint8_t {
		PhysicalClassicalCAN11Bit = 1,
		FunctionalClassicalCAN11Bit = 2,
		PhysicalCANFD11Bit = 3,
		FunctionalCANFD11Bit = 4,
		PhysicalClassicalCAN29Bit = 5,
		FunctionalClassicalCAN29Bit = 6,
		PhysicalCANFD29Bit = 7,
		FunctionalCANFD29Bit = 8,
	};
	enum class Result : uint8_t {
		N_OK = 0,
		N_TIMEOUT_A = 1,
		N_TIMEOUT_Bs = 2,
		N_TIMEOUT_Cr = 3,
		N_WRONG_SN = 4,
		N_INVALID_FS = 5,
		N_UNEXP_PDU = 6,
		N_WFT_OVRN = 7,
		N_BUFFER_OVFLW = 8,
		N_ERROR = 9,
	};
	enum class Parameters : uint32_t { ST_min = 0, BS = 1, Passive = 2, PassiveStrictFC = 3 };
	enum class ChangeParametersResult : uint32_t {
		N_OK = 0,
		N_RX_ON = 1,
		N_WRONG_PARAMETER = 2,
		N_WRONG_VALUE = 3,
		N_TX_ON = 4,
	};
	enum class Addressing : uint32_t { Normal = 0, Extended = 1, Mixed = 2 };
	enum class FlowStatus : uint8_t { ContinueToSend = 0, Wait = 1, Overflow = 2 };

	// (N_SA, N_TA, N_TAtype, N_AE), ordered in that field order, an absent N_AE first.
	using N_AI = std::tuple<uint16_t, uint16_t, uint8_t, std::optional<uint16_t>>;
	using Consuming = Runtime::Point::Consuming<Runtime::Point>;
	using FrameFormats = ISO11898::FrameFormats;

	// TX_DL is one of 8, 12, 16, 20, 24, 32, 48, 64 ("Invalid TX_DL value " + value otherwise).
	// With padding, frames shorter than 8 bytes are filled to 8 with it; CAN FD frames are always
	// filled to the length of their DLC (with padding, else 0xCC).
	static std::shared_ptr<ISO15765_2> New(uint8_t TX_DL, std::optional<uint8_t> padding = std::nullopt,
	                                       uint32_t N_WFTmax = 0, uint64_t receiveBufferSize = 65535);

	// The frame format of a network address type and back; invalid values give all bits set.
	static NetworkAddressType MakeNetworkAddressType(FrameFormats frameFormat, bool functional);
	static FrameFormats FrameFormatFromNetworkAddressType(NetworkAddressType nat);
	static bool NetworkAddressTypeIsFunctional(NetworkAddressType nat);

	// Starts the transfer of a message of exactly Length bytes (std::invalid_argument
	// otherwise); the outcome comes through N_USData_confirm. Throws "ISO 15765-2 not attached"
	// unless started, and "Transmit: Unknown N_AI (sa= ..." for an address without identifiers,
	// before any transfer exists. A transfer already running on the N_AI ends with an
	// N_USData_indication N_ERROR. The point, if any, goes with every frame of the transfer.
	virtual void N_USData_request(MessageType Mtype, uint16_t N_SA, uint16_t N_TA, uint8_t N_TAtype,
	                              std::optional<uint16_t> N_AE, Core::BytesView MessageData, uint32_t Length,
	                              Consuming consuming) = 0;
	virtual ChangeParametersResult N_ChangeParameters_request(MessageType Mtype, uint16_t N_SA, uint16_t N_TA,
	                                                          uint8_t N_TAtype, std::optional<uint16_t> N_AE,
	                                                          Parameters Parameter, uint8_t Parameter_Value) = 0;

	// Kept weakly; while running, re-attaching discards every transfer silently.
	virtual void Attach(const std::shared_ptr<ISO11898::ISO11898_1Interface>& L_Data) = 0;
	// Ends the running state: every transfer is discarded without confirmation or indication.
	virtual void Detach() = 0;

	// A received frame. "Invalid DLC " + DLC for a DLC above 15 or a format outside 0..3; the
	// frame's length is that of its DLC, but never more than the bytes present.
	virtual void L_Data_Indication(uint32_t Identifier, FrameFormats format, uint8_t DLC, Core::BytesView Data,
	                               Consuming consuming) = 0;
	// The end of a transmitted frame. Complete moves the transfer on; Not_Complete and Aborted end
	// it with N_TIMEOUT_A (the frame was never acknowledged).
	virtual void L_Data_Confirm(uint32_t Identifier, ISO11898::TransferStatuses Transfer_Status,
	                            Consuming consuming) = 0;

	virtual void AddRxNormalAddress(MessageType Mtype, uint16_t N_SA, uint32_t N_SA_CANID, NetworkAddressType N_SAtype,
	                                uint16_t N_TA, uint32_t N_TA_CANID, NetworkAddressType N_TAtype,
	                                std::optional<uint16_t> N_AE, uint8_t stMin, uint8_t bs) = 0;
	virtual void AddRxExtendedAddress(MessageType Mtype, uint16_t N_SA, uint32_t N_SA_CANID,
	                                  NetworkAddressType N_SAtype, uint16_t N_TA, uint32_t N_TA_CANID,
	                                  NetworkAddressType N_TAtype, std::optional<uint16_t> N_AE, uint8_t stMin,
	                                  uint8_t bs) = 0;
	virtual void AddRxFixedAddress(MessageType Mtype, uint16_t N_SA, uint16_t N_TA, NetworkAddressType N_TAtype,
	                               std::optional<uint16_t> N_AE, bool j1939, uint8_t stMin, uint8_t bs) = 0;
	virtual void AddTxNormalAddress(MessageType Mtype, uint16_t N_SA, uint32_t N_SA_CANID, NetworkAddressType N_SAtype,
	                                uint16_t N_TA, uint32_t N_TA_CANID, NetworkAddressType N_TAtype,
	                                std::optional<uint16_t> N_AE, std::optional<uint8_t> stMinMin) = 0;
	virtual void AddTxExtendedAddress(MessageType Mtype, uint16_t N_SA, uint32_t N_SA_CANID,
	                                  NetworkAddressType N_SAtype, uint16_t N_TA, uint32_t N_TA_CANID,
	                                  NetworkAddressType N_TAtype, std::optional<uint16_t> N_AE,
	                                  std::optional<uint8_t> stMinMin) = 0;
	virtual void AddTxFixedAddress(MessageType Mtype, uint16_t N_SA, uint16_t N_TA, NetworkAddressType N_TAtype,
	                               std::optional<uint16_t> N_AE, bool j1939, std::optional<uint8_t> stMinMin) = 0;
	virtual void RemoveAddress(MessageType Mtype, uint16_t N_SA, uint16_t N_TA, uint8_t N_TAtype,
	                           std::optional<uint16_t> N_AE) = 0;
	virtual void RemoveAllAddresses() = 0;

	// The identifiers an N_AI's data frames and flow-control frames travel on, if registered.
	struct Identifier {
		uint32_t id;
		FrameFormats format;
	};
	virtual std::optional<std::pair<Identifier, Identifier>> Identifiers(const N_AI& address) const = 0;

	Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint8_t)> N_USData_confirm;
	Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint32_t)>
	    N_USData_FF_indication;
	Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, Core::BytesView, uint32_t,
	                    uint8_t)>
	    N_USData_indication;
	// Raised just before every N_USData_indication, with the points of the frames of the message.
	Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, Core::BytesView, uint32_t,
	                    uint8_t, const std::vector<Consuming>&)>
	    TrackedN_USData_indication;
	// Raised once per frame handed to the data link, with the points of its transfer.
	Core::Callback<Consuming(uint32_t, FrameFormats, uint8_t, const Core::BytesView&, const std::vector<Consuming>&)>
	    TrackedL_Data_Request;
	Core::Callback<void(MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, Parameters,
	                    ChangeParametersResult)>
	    N_ChangeParameters_confirm;
	Core::Callback<void(MessageType, const N_AI&, uint32_t, FrameFormats, uint8_t, Core::BytesView)> OnCANFrameRx;
	Core::Callback<void(MessageType, const N_AI&, uint32_t, FrameFormats, uint8_t, Core::BytesView)> OnCANFrameTx;
	Core::Callback<void(MessageType, const N_AI&, uint8_t, Core::BytesView)> OnSFN_PDU;
	Core::Callback<void(MessageType, const N_AI&, uint8_t, uint32_t, Core::BytesView, uint32_t)> OnFFN_PDU;
	Core::Callback<void(MessageType, const N_AI&, uint8_t, uint8_t, Core::BytesView, uint32_t)> OnCFN_PDU;
	Core::Callback<void(MessageType, const N_AI&, FlowStatus, uint8_t, uint8_t)> OnFCN_PDU;

	ConfirmCallback& TData_confirm() override { return N_USData_confirm; }
	IndicationCallback& TData_indication() override { return N_USData_indication; }
	SOMIndicationCallback& TData_SOM_indication() override { return N_USData_FF_indication; }
	bool TData_SOM_indicationSupported() override { return true; }
	std::optional<bool> T_TAtypeIsFunctional(uint8_t TAtype) override;
	std::optional<bool> T_TAtypeIsPhysical(uint8_t TAtype) override;
	void TData_request(MessageType Mtype, uint16_t T_SA, uint16_t T_TA, uint8_t T_TAtype, std::optional<uint16_t> T_AE,
	                   Core::BytesView T_Data, uint32_t Length) override {
		N_USData_request(Mtype, T_SA, T_TA, T_TAtype, T_AE, std::move(T_Data), Length, Consuming());
	}

	const std::type_info& GetTypeInfo() const override { return typeid(ISO15765_2); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace Communication
