#include "Communication/ISO15765_2.h"
#include "Core/Logger.h"
#include "Runtime/Scheduler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>

namespace Communication {

namespace {

using ISO11898::FrameFormats;
using ISO11898::TransferStatuses;
using N_AI = ISO15765_2::N_AI;
using MessageType = ISO15765_2::MessageType;
using Addressing = ISO15765_2::Addressing;
using Result = ISO15765_2::Result;
using FlowStatus = ISO15765_2::FlowStatus;
using Consuming = ISO15765_2::Consuming;
using Points = std::vector<Consuming>;
using Bytes = std::vector<uint8_t>;

constexpr int64_t TimeoutNs = 1'500'000'000;
constexpr auto NoFormat = static_cast<FrameFormats>(0xFFFFFFFFu);

uint16_t SA(const N_AI& a) { return std::get<0>(a); }
uint16_t TA(const N_AI& a) { return std::get<1>(a); }
uint8_t TAtype(const N_AI& a) { return std::get<2>(a); }
const std::optional<uint16_t>& AE(const N_AI& a) { return std::get<3>(a); }

std::string AddressText(const char* prefix, const N_AI& a) {
	std::array<char, 100> text{};
	std::snprintf(text.data(), text.size(), "%s (sa= %i, ta= %i, taType= %i, ae= %i)", prefix, int(SA(a)), int(TA(a)),
	              int(TAtype(a)), int(AE(a).value_or(0)));
	return text.data();
}

// STmin to nanoseconds; reserved values give nothing.
std::optional<int64_t> DecodeSTmin(uint8_t s) {
	if (s <= 0x7F)
		return int64_t{s} * 1'000'000;
	if (s >= 0xF1 && s <= 0xF9)
		return int64_t{s - 0xF0} * 100'000;
	return std::nullopt;
}
bool ReservedSTmin(uint8_t s) { return !DecodeSTmin(s); }

constexpr std::array<uint8_t, 16> DLCLengths{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

uint8_t DLCFor(std::size_t n) {
	uint8_t dlc = 0;
	while (DLCLengths[dlc] < n)
		++dlc;
	return dlc;
}

// Work recorded by the transport while it holds its locks (frames for the data link, callbacks,
// and what must be destroyed without a lock: sessions holding points, a running state holding
// handler registrations) and carried out on the same thread after the outermost operation of
// the transport on this thread has released its locks. The thread's current outbox is one
// pointer; an operation of another transport reached inside gets its own.
struct Outbox {
	const void* owner = nullptr;
	Outbox* previous = nullptr;
	std::vector<std::function<void()>> actions;
	std::vector<std::shared_ptr<void>> garbage;
};
thread_local Outbox* currentOutbox = nullptr;

class Deferred {
public:
	explicit Deferred(const void* owner) {
		if (currentOutbox && currentOutbox->owner == owner) {
			box = currentOutbox;
			return;
		}
		own.owner = owner;
		own.previous = currentOutbox;
		currentOutbox = &own;
		box = &own;
	}
	Deferred(const Deferred&) = delete;
	Deferred& operator=(const Deferred&) = delete;
	// Declared before the operation's locks, so it runs after they are released.
	~Deferred() {
		if (box != &own)
			return;
		currentOutbox = own.previous;
		// Actions may call the transport again: such a call makes an outbox of its own.
		for (std::size_t i = 0; i < own.actions.size(); ++i) {
			try {
				own.actions[i]();
			} catch (const std::exception& e) {
				Core::Log("ISO 15765-2").w() << "Delivery failed: " << e.what();
			}
		}
		own.actions.clear();
		own.garbage.clear();
	}

	void Add(std::function<void()> action) { box->actions.push_back(std::move(action)); }
	void Drop(std::shared_ptr<void> object) {
		if (object)
			box->garbage.push_back(std::move(object));
	}

private:
	Outbox own;
	Outbox* box = nullptr;
};

struct RxAddressEntry {
	MessageType Mtype;
	Addressing addressing;
	uint8_t stMin;
	uint8_t BS;
	bool j1939;
	bool Passive = false;
	bool PassiveStrictFC = false;
};

struct TxAddressEntry {
	MessageType Mtype;
	Addressing addressing;
	bool j1939;
	std::optional<uint8_t> stMinMin;
};

using Key = std::pair<uint32_t, FrameFormats>;
using IdPair = std::pair<ISO15765_2::Identifier, ISO15765_2::Identifier>; // data, flow control

enum class TxTimer { N_As = 1, N_Bs = 2, STmin = 3 };
enum class TxPhase { SingleFrameSent = 1, FirstFrameSent = 2, AwaitingFlowControl = 3, SendingConsecutiveFrames = 4,
	                 ConsecutiveFrameSent = 5 };

struct TransmitSession {
	MessageType Mtype;
	std::shared_ptr<const Bytes> message;
	std::size_t offset = 0; // message bytes before it are in frames
	uint8_t sn = 1;
	uint8_t blockCounter = 1;
	uint8_t cfPayload = 7;
	uint32_t waits = 0;
	TxTimer timer = TxTimer::N_As;
	TxPhase phase = TxPhase::SingleFrameSent;
	int64_t asStart = 0, bsStart = 0, stMinReference = 0;
	int64_t stMin = 0;
	Points points;

	std::size_t Remaining() const { return message->size() - offset; }
};

enum class RxTimer { None = 0, N_Ar = 1, N_Cr = 2 };

struct RxSession {
	MessageType Mtype;
	uint32_t FF_DL;
	uint8_t RX_DL;
	Bytes buffer;
	uint8_t nextSN = 1;
	uint8_t framesUntilFC = 1;
	uint32_t waits = 0;
	int flowState = 0; // 1 waiting for the flow control's confirmation, 2 accepting CFs
	RxTimer timer = RxTimer::None;
	int64_t arStart = 0, crStart = 0;
	Points points;
};

struct RunningState {
	Runtime::Scheduler* scheduler = nullptr;
	std::shared_ptr<ISO11898::ISO11898_1Interface> link;
	Runtime::Scheduler::TimingCallback timing;
	Core::CallbackHandle indicationHandle, confirmHandle, tickHandle;
	std::mutex rxMutex;
	std::map<N_AI, RxSession> rx;
	std::mutex txMutex;
	std::map<N_AI, TransmitSession> tx;
};

class ISO15765_2Impl final : public ISO15765_2 {
public:
	ISO15765_2Impl(uint8_t txdl, std::optional<uint8_t> padding, uint32_t wftMax, uint64_t bufferSize)
	    : TX_DL(txdl), padding(padding), N_WFTmax(wftMax), receiveBufferSize(bufferSize) {}

	~ISO15765_2Impl() override { running.reset(); }

	std::weak_ptr<ISO15765_2Impl> self;

	SerializeResult Serialize() const override { return {}; }

	// --- addressing -------------------------------------------------------------------------

	void AddRxNormalAddress(MessageType m, uint16_t sa, uint32_t saId, NetworkAddressType saType, uint16_t ta,
	                        uint32_t taId, NetworkAddressType taType, std::optional<uint16_t> ae, uint8_t stMin,
	                        uint8_t bs) override {
		AddRx({sa, ta, uint8_t(taType), ae}, m, m == MessageType::Diagnostics ? Addressing::Normal : Addressing::Mixed,
		      stMin, bs, false, NormalPair(saId, saType, taId, taType));
	}
	void AddRxExtendedAddress(MessageType m, uint16_t sa, uint32_t saId, NetworkAddressType saType, uint16_t ta,
	                          uint32_t taId, NetworkAddressType taType, std::optional<uint16_t> ae, uint8_t stMin,
	                          uint8_t bs) override {
		AddRx({sa, ta, uint8_t(taType), ae}, m,
		      m == MessageType::Diagnostics ? Addressing::Extended : Addressing::Mixed, stMin, bs, false,
		      NormalPair(saId, saType, taId, taType));
	}
	void AddRxFixedAddress(MessageType m, uint16_t sa, uint16_t ta, NetworkAddressType taType,
	                       std::optional<uint16_t> ae, bool j1939, uint8_t stMin, uint8_t bs) override {
		const auto addressing = FixedAddressing(m, ae);
		AddRx({sa, ta, uint8_t(taType), ae}, m, addressing, stMin, bs, j1939, FixedPair(sa, ta, taType, addressing));
	}
	void AddTxNormalAddress(MessageType m, uint16_t sa, uint32_t saId, NetworkAddressType saType, uint16_t ta,
	                        uint32_t taId, NetworkAddressType taType, std::optional<uint16_t> ae,
	                        std::optional<uint8_t> stMinMin) override {
		AddTx({sa, ta, uint8_t(taType), ae},
		      {m, m == MessageType::Diagnostics ? Addressing::Normal : Addressing::Mixed, false, stMinMin},
		      NormalPair(saId, saType, taId, taType));
	}
	void AddTxExtendedAddress(MessageType m, uint16_t sa, uint32_t saId, NetworkAddressType saType, uint16_t ta,
	                          uint32_t taId, NetworkAddressType taType, std::optional<uint16_t> ae,
	                          std::optional<uint8_t> stMinMin) override {
		AddTx({sa, ta, uint8_t(taType), ae},
		      {m, m == MessageType::Diagnostics ? Addressing::Extended : Addressing::Mixed, false, stMinMin},
		      NormalPair(saId, saType, taId, taType));
	}
	void AddTxFixedAddress(MessageType m, uint16_t sa, uint16_t ta, NetworkAddressType taType,
	                       std::optional<uint16_t> ae, bool j1939, std::optional<uint8_t> stMinMin) override {
		const auto addressing = FixedAddressing(m, ae);
		AddTx({sa, ta, uint8_t(taType), ae}, {m, addressing, j1939, stMinMin}, FixedPair(sa, ta, taType, addressing));
	}

	void RemoveAddress(MessageType, uint16_t sa, uint16_t ta, uint8_t taType, std::optional<uint16_t> ae) override {
		Deferred out(this);
		const N_AI address{sa, ta, taType, ae};
		std::scoped_lock lock(instanceMutex, tablesMutex);
		rxTable.erase(address);
		txTable.erase(address);
		if (auto pair = pairs.find(address); pair != pairs.end()) {
			flowControlIds.erase(KeyOf(pair->second.second));
			dataIds.erase(KeyOf(pair->second.first));
			pairs.erase(pair);
		}
		if (running) {
			std::scoped_lock sessions(running->rxMutex, running->txMutex);
			DiscardOne(out, running->rx, address);
			DiscardOne(out, running->tx, address);
		}
	}

	void RemoveAllAddresses() override {
		Deferred out(this);
		std::scoped_lock lock(instanceMutex, tablesMutex);
		rxTable.clear();
		txTable.clear();
		pairs.clear();
		dataIds.clear();
		flowControlIds.clear();
		if (running) {
			std::scoped_lock sessions(running->rxMutex, running->txMutex);
			out.Drop(std::make_shared<std::map<N_AI, RxSession>>(std::move(running->rx)));
			out.Drop(std::make_shared<std::map<N_AI, TransmitSession>>(std::move(running->tx)));
			running->rx.clear();
			running->tx.clear();
		}
	}

	std::optional<std::pair<Identifier, Identifier>> Identifiers(const N_AI& address) const override {
		std::shared_lock lock(tablesMutex);
		if (auto found = pairs.find(address); found != pairs.end())
			return found->second;
		return std::nullopt;
	}

	uint8_t GetT_TAtype(MessageType, uint16_t sa, uint16_t ta, std::optional<uint16_t> ae,
	                    std::optional<bool> isFunctional) override {
		std::unique_lock lock(tablesMutex);
		for (const auto& [address, pair] : pairs) {
			if (SA(address) != sa || TA(address) != ta || AE(address) != ae)
				continue;
			const bool functional = NetworkAddressTypeIsFunctional(NetworkAddressType(TAtype(address)));
			if (isFunctional && *isFunctional != functional)
				continue;
			return TAtype(address);
		}
		return 0;
	}

	// --- parameters and life ----------------------------------------------------------------

	ChangeParametersResult N_ChangeParameters_request(MessageType m, uint16_t sa, uint16_t ta, uint8_t taType,
	                                                  std::optional<uint16_t> ae, Parameters parameter,
	                                                  uint8_t value) override {
		using R = ChangeParametersResult;
		Deferred out(this);
		std::lock_guard instance(instanceMutex);
		const N_AI address{sa, ta, taType, ae};
		R result = R::N_WRONG_PARAMETER;
		{
			std::unique_lock tables(tablesMutex);
			if (auto rx = rxTable.find(address); rx != rxTable.end()) {
				if (SessionInProgress(running ? &running->rx : nullptr, address, running ? &running->rxMutex : nullptr))
					result = R::N_RX_ON;
				else
					switch (parameter) {
					case Parameters::ST_min:
						if (ReservedSTmin(value)) {
							result = R::N_WRONG_VALUE;
						} else {
							rx->second.stMin = value;
							result = R::N_OK;
						}
						break;
					case Parameters::BS:
						rx->second.BS = value;
						result = R::N_OK;
						break;
					case Parameters::Passive:
						rx->second.Passive = value != 0;
						result = R::N_OK;
						break;
					case Parameters::PassiveStrictFC:
						rx->second.PassiveStrictFC = value != 0;
						result = R::N_OK;
						break;
					}
			}
			if (auto tx = txTable.find(address); tx != txTable.end()) {
				if (SessionInProgress(running ? &running->tx : nullptr, address, running ? &running->txMutex : nullptr))
					result = R::N_TX_ON;
				else if (parameter == Parameters::ST_min) {
					if (ReservedSTmin(value)) {
						result = R::N_WRONG_VALUE;
					} else {
						tx->second.stMinMin = value;
						result = R::N_OK;
					}
				}
			}
		}
		out.Add([this, m, sa, ta, taType, ae, parameter, result] {
			N_ChangeParameters_confirm(m, sa, ta, taType, ae, parameter, result);
		});
		return result;
	}

	void Attach(const std::shared_ptr<ISO11898::ISO11898_1Interface>& L_Data) override {
		Deferred out(this);
		std::lock_guard instance(instanceMutex);
		link = L_Data;
		if (running)
			NewRunningState(out, running->scheduler);
	}

	void Detach() override {
		Deferred out(this);
		std::lock_guard instance(instanceMutex);
		out.Drop(std::shared_ptr<RunningState>(std::move(running)));
	}

	void ComponentStart() override {
		Deferred out(this);
		std::lock_guard instance(instanceMutex);
		NewRunningState(out, GetScheduler());
	}
	void ComponentStop() override { Detach(); }

	// --- transmission -----------------------------------------------------------------------

	void N_USData_request(MessageType m, uint16_t sa, uint16_t ta, uint8_t taType, std::optional<uint16_t> ae,
	                      Core::BytesView data, uint32_t length, Consuming consuming) override {
		if (data.size() != length)
			throw std::invalid_argument("N_USData_request: Length " + std::to_string(length) +
			                            " differs from the data size " + std::to_string(data.size()));
		const N_AI address{sa, ta, taType, ae};
		Deferred out(this);
		std::lock_guard instance(instanceMutex);
		auto& state = Running();
		if (!Identifiers(address))
			throw std::runtime_error(UnknownTransmitAddress(address));
		const std::size_t A = ae ? 1 : 0;
		const std::size_t L = length;
		auto message = std::make_shared<const Bytes>(data.begin(), data.end());
		Bytes frame;
		{
			std::lock_guard tx(state.txMutex);
			if (auto old = state.tx.find(address); old != state.tx.end()) {
				auto ended = std::make_shared<TransmitSession>(std::move(old->second));
				state.tx.erase(old);
				RaiseIndication(out, ended->Mtype, address, {}, 0, Result::N_ERROR, std::move(ended->points));
			}
			TransmitSession session;
			session.Mtype = m;
			session.message = message;
			session.asStart = Now(state);
			if (consuming)
				session.points.push_back(std::move(consuming));
			const std::size_t T = TX_DL;
			if (L <= 7 - A) {
				frame.push_back(uint8_t(L));
				frame.insert(frame.end(), message->begin(), message->end());
				session.offset = L;
			} else if (T > 8 && L <= T - 2 - A) {
				frame = {0x00, uint8_t(L)};
				frame.insert(frame.end(), message->begin(), message->end());
				session.offset = L;
			} else {
				std::size_t first;
				if (L <= 4095) {
					frame = {uint8_t(0x10 | (L >> 8 & 0x0F)), uint8_t(L & 0xFF)};
					first = T - 2 - A;
				} else {
					frame = {0x10, 0x00, uint8_t(L >> 24), uint8_t(L >> 16), uint8_t(L >> 8), uint8_t(L)};
					first = T - 6 - A;
				}
				frame.insert(frame.end(), message->begin(), message->begin() + std::ptrdiff_t(first));
				session.offset = first;
				session.phase = TxPhase::FirstFrameSent;
				session.cfPayload = uint8_t(T - 1 - A);
			}
			state.tx.insert_or_assign(address, std::move(session));
		}
		StartTicking(state);
		TransmitFrame(out, address, std::move(frame), false, false, state.tx.find(address)->second.points);
	}

	// --- frames from the data link ----------------------------------------------------------

	void L_Data_Indication(uint32_t id, FrameFormats format, uint8_t dlc, Core::BytesView data,
	                       Consuming consuming) override {
		if (static_cast<uint32_t>(format) > 3 || dlc > 15)
			throw std::runtime_error("Invalid DLC " + std::to_string(dlc));
		if (dlc == 0)
			return;
		std::size_t L = dlc <= 8 ? dlc : (ISO11898::FrameFormatIsCANFD(format) ? DLCLengths[dlc] : 8);
		L = std::min(L, data.size()); // never read past what the frame holds
		if (L == 0 || L > TX_DL)
			return;
		data = data.substr(0, L);
		Deferred out(this);
		DispatchReceivedFrame(out, id, format, data, consuming);
		HandleTransmitFlowControlFrame(out, id, format, data, consuming);
	}

	void L_Data_Confirm(uint32_t id, TransferStatuses status, Consuming) override {
		Deferred out(this);
		std::lock_guard instance(instanceMutex);
		auto& state = Running();
		std::scoped_lock lock(confirmMutex, state.rxMutex, state.txMutex);
		auto pending = pendingConfirmations.find(id);
		if (pending == pendingConfirmations.end())
			return;
		const N_AI address = pending->second;
		pendingConfirmations.erase(pending);
		const bool acknowledged = status == TransferStatuses::Complete;
		const auto now = Now(state);
		if (auto rx = state.rx.find(address); rx != state.rx.end() && rx->second.flowState == 1) {
			if (acknowledged) {
				rx->second.flowState = 2;
				rx->second.timer = RxTimer::N_Cr;
				rx->second.crStart = now;
			} else {
				EndRx(out, state, rx, Result::N_TIMEOUT_A);
			}
		}
		auto tx = state.tx.find(address);
		if (tx == state.tx.end())
			return;
		auto& s = tx->second;
		if (!acknowledged && (s.phase == TxPhase::SingleFrameSent || s.phase == TxPhase::FirstFrameSent ||
		                      s.phase == TxPhase::ConsecutiveFrameSent)) {
			EndTx(out, state, tx, Result::N_TIMEOUT_A);
			return;
		}
		switch (s.phase) {
		case TxPhase::SingleFrameSent:
			EndTx(out, state, tx, Result::N_OK);
			break;
		case TxPhase::FirstFrameSent:
			s.timer = TxTimer::N_Bs;
			s.bsStart = now;
			s.phase = TxPhase::AwaitingFlowControl;
			break;
		case TxPhase::ConsecutiveFrameSent:
			if (s.Remaining() == 0) {
				EndTx(out, state, tx, Result::N_OK);
			} else if (s.blockCounter == 1) {
				s.blockCounter = 0;
				s.timer = TxTimer::N_Bs;
				s.bsStart = now;
				s.phase = TxPhase::AwaitingFlowControl;
			} else {
				if (s.blockCounter != 0)
					--s.blockCounter;
				s.timer = TxTimer::STmin;
				s.stMinReference = now;
				s.phase = TxPhase::SendingConsecutiveFrames;
			}
			break;
		default:
			break;
		}
	}

private:
	// --- tables -----------------------------------------------------------------------------

	static Key KeyOf(const Identifier& id) { return {id.id, id.format}; }

	static IdPair NormalPair(uint32_t saId, NetworkAddressType saType, uint32_t taId, NetworkAddressType taType) {
		return {{taId, FrameFormatFromNetworkAddressType(taType)}, {saId, FrameFormatFromNetworkAddressType(saType)}};
	}
	static Addressing FixedAddressing(MessageType m, const std::optional<uint16_t>& ae) {
		return m == MessageType::RemoteDiagnostics || ae ? Addressing::Mixed : Addressing::Normal;
	}
	static IdPair FixedPair(uint16_t sa, uint16_t ta, NetworkAddressType taType, Addressing addressing) {
		const bool functional = NetworkAddressTypeIsFunctional(taType);
		const uint32_t pf = addressing == Addressing::Normal ? (functional ? 0xDB : 0xDA) : (functional ? 0xCD : 0xCE);
		const uint32_t base = 0x18000000u | pf << 16;
		const auto format = FrameFormatFromNetworkAddressType(taType);
		return {{base | uint32_t(sa & 0xFF) << 8 | (ta & 0xFF), format},
		        {base | uint32_t(ta & 0xFF) << 8 | (sa & 0xFF), format}};
	}

	void MapPair(const N_AI& address, const IdPair& pair) {
		pairs.insert_or_assign(address, pair);
		flowControlIds.insert_or_assign(KeyOf(pair.second), address);
		dataIds.insert_or_assign(KeyOf(pair.first), address);
	}
	void AddRx(const N_AI& address, MessageType m, Addressing addressing, uint8_t stMin, uint8_t bs, bool j1939,
	           const IdPair& pair) {
		std::unique_lock lock(tablesMutex);
		rxTable.insert_or_assign(address, RxAddressEntry{m, addressing, stMin, bs, j1939});
		MapPair(address, pair);
	}
	void AddTx(const N_AI& address, const TxAddressEntry& entry, const IdPair& pair) {
		std::unique_lock lock(tablesMutex);
		txTable.insert_or_assign(address, entry);
		MapPair(address, pair);
	}

	template <typename Session>
	static bool SessionInProgress(const std::map<N_AI, Session>* sessions, const N_AI& address, std::mutex* mutex) {
		if (!sessions)
			return false;
		std::lock_guard lock(*mutex);
		return sessions->contains(address);
	}

	template <typename Session>
	static void DiscardOne(Deferred& out, std::map<N_AI, Session>& sessions, const N_AI& address) {
		if (auto found = sessions.find(address); found != sessions.end()) {
			out.Drop(std::make_shared<Session>(std::move(found->second)));
			sessions.erase(found);
		}
	}

	static std::string UnknownTransmitAddress(const N_AI& a) {
		return "Transmit: Unknown N_AI (sa= " + std::to_string(SA(a)) + ", ta= " + std::to_string(TA(a)) +
		       ", taType= " + std::to_string(TAtype(a)) + ", ae= " + std::to_string(AE(a).value_or(0));
	}

	// --- running state ----------------------------------------------------------------------

	RunningState& Running() {
		if (!running || !running->scheduler)
			throw std::runtime_error("ISO 15765-2 not attached");
		return *running;
	}
	static int64_t Now(const RunningState& state) { return state.scheduler->TimeSinceStart().count(); }

	// With the instance lock held; the previous state dies after the locks are released.
	void NewRunningState(Deferred& out, Runtime::Scheduler* scheduler) {
		out.Drop(std::shared_ptr<RunningState>(std::move(running)));
		auto state = std::make_unique<RunningState>();
		state->scheduler = scheduler;
		RunningState* key = state.get();
		state->link = link.lock();
		if (state->link) {
			state->indicationHandle = state->link->L_Data_Indication.Add(
			    [this](uint32_t id, FrameFormats format, uint8_t dlc, const Core::BytesView& data) {
				    L_Data_Indication(id, format, dlc, data, Consuming());
			    });
			state->confirmHandle = state->link->L_Data_Confirm.Add(
			    [this](uint32_t id, TransferStatuses status) { L_Data_Confirm(id, status, Consuming()); });
		}
		if (scheduler) {
			std::shared_ptr<Runtime::Component> component = self.lock();
			state->timing = scheduler->GetTimingCallback(std::chrono::microseconds(100), component);
		}
		(void)key;
		running = std::move(state);
	}

	// The periodic pass runs only while a transfer is in progress, so idle transports cost the
	// scheduler nothing. Called with the instance lock held, after a session was added.
	void StartTicking(RunningState& state) {
		if (state.tickHandle || !state.scheduler)
			return;
		const RunningState* key = &state;
		state.tickHandle = state.timing.Add([this, key](Runtime::Scheduler*) { Tick(key); });
	}
	// With the instance lock held: a pass that found no transfer gives its registration up (it
	// is dropped once the locks are released).
	static void StopTickingIfIdle(Deferred& out, RunningState& state) {
		{
			std::scoped_lock sessions(state.rxMutex, state.txMutex);
			if (!state.rx.empty() || !state.tx.empty())
				return;
		}
		if (state.tickHandle)
			out.Drop(std::shared_ptr<void>(std::move(state.tickHandle)));
	}

	// --- the periodic pass ------------------------------------------------------------------

public:
	// One pass of the timers and the pacing of consecutive frames; a pass registered for a
	// running state that has since been replaced does nothing.
	void Tick(const RunningState* key) {
		Deferred out(this);
		std::lock_guard instance(instanceMutex);
		if (!running || running.get() != key)
			return;
		TickPass(out, *running);
		StopTickingIfIdle(out, *running);
	}

private:
	void TickPass(Deferred& out, RunningState& state) {
		const auto now = Now(state);
		{
			std::lock_guard rx(state.rxMutex);
			for (auto it = state.rx.begin(); it != state.rx.end(); ++it) {
				const auto& s = it->second;
				if (s.timer == RxTimer::N_Ar && now - s.arStart >= TimeoutNs) {
					EndRx(out, state, it, Result::N_TIMEOUT_A);
					break;
				}
				if (s.timer == RxTimer::N_Cr && now - s.crStart >= TimeoutNs) {
					EndRx(out, state, it, Result::N_TIMEOUT_Cr);
					break;
				}
			}
		}
		std::unique_lock tx(state.txMutex);
		for (auto it = state.tx.begin(); it != state.tx.end(); ++it) {
			auto& s = it->second;
			if (s.timer == TxTimer::N_As && now - s.asStart >= TimeoutNs) {
				EndTx(out, state, it, Result::N_TIMEOUT_A);
				return;
			}
			if (s.timer == TxTimer::N_Bs && now - s.bsStart >= TimeoutNs) {
				EndTx(out, state, it, Result::N_TIMEOUT_Bs);
				return;
			}
			if (s.timer == TxTimer::STmin && s.phase == TxPhase::SendingConsecutiveFrames &&
			    now - s.stMinReference >= s.stMin) {
				const std::size_t n = std::min<std::size_t>(s.Remaining(), s.cfPayload);
				Bytes frame;
				frame.reserve(n + 1);
				frame.push_back(uint8_t(0x20 | s.sn));
				frame.insert(frame.end(), s.message->begin() + std::ptrdiff_t(s.offset),
				             s.message->begin() + std::ptrdiff_t(s.offset + n));
				s.offset += n;
				s.sn = (s.sn + 1) & 0x0F;
				s.phase = TxPhase::ConsecutiveFrameSent;
				s.timer = TxTimer::N_As;
				s.asStart = now;
				const N_AI address = it->first;
				Points points = s.points;
				tx.unlock();
				TransmitFrame(out, address, std::move(frame), false, false, points);
				return;
			}
		}
	}

	// --- transmission internals -------------------------------------------------------------

	// Puts the protocol bytes of one frame on the N_AI's data or flow-control identifier: the
	// address byte in front, padding, the DLC; records the identifier as awaiting confirmation.
	// Suppressed frames are only recorded.
	void TransmitFrame(Deferred& out, const N_AI& address, Bytes bytes, bool suppress, bool flowControl,
	                   const Points& points) {
		std::lock_guard instance(instanceMutex);
		auto& state = Running();
		const auto pair = Identifiers(address);
		if (!pair)
			throw std::runtime_error(UnknownTransmitAddress(address));
		const Identifier id = flowControl ? pair->second : pair->first;
		if (AE(address))
			bytes.insert(bytes.begin(), uint8_t(*AE(address) & 0xFF));
		const uint8_t dlc = DLCFor(bytes.size());
		if (bytes.size() < 8 && padding) {
			bytes.resize(8, *padding);
		} else if (bytes.size() > 8) {
			bytes.resize(DLCLengths[dlc], padding.value_or(0xCC)); // a CAN FD frame has its DLC's length
		}
		const uint8_t code = bytes.size() == 8 ? 8 : dlc;
		{
			std::lock_guard confirm(confirmMutex);
			pendingConfirmations.try_emplace(id.id, address);
		}
		if (suppress)
			return;
		auto data = Core::BytesView::Owning(std::move(bytes));
		out.Add([link = state.link, id, code, data, points, this] {
			if (link)
				link->L_Data_Request(id.id, id.format, code, data);
			TrackedL_Data_Request(id.id, id.format, code, data, points);
		});
	}

	void EndTx(Deferred& out, RunningState& state, std::map<N_AI, TransmitSession>::iterator it, Result result) {
		const N_AI address = it->first;
		const MessageType m = it->second.Mtype;
		out.Drop(std::make_shared<TransmitSession>(std::move(it->second)));
		state.tx.erase(it);
		out.Add([this, m, address, result] {
			N_USData_confirm(m, SA(address), TA(address), TAtype(address), AE(address), uint8_t(result));
		});
	}

	void EndRx(Deferred& out, RunningState& state, std::map<N_AI, RxSession>::iterator it, Result result) {
		auto ended = std::move(it->second);
		const N_AI address = it->first;
		state.rx.erase(it);
		RaiseIndication(out, ended.Mtype, address, {}, 0, result, std::move(ended.points));
	}

	void RaiseIndication(Deferred& out, MessageType m, const N_AI& address, Core::BytesView data, uint32_t length,
	                     Result result, Points points) {
		auto shared = std::make_shared<Points>(std::move(points));
		out.Add([this, m, address, data, length, result, shared] {
			TrackedN_USData_indication(m, SA(address), TA(address), TAtype(address), AE(address), data, length,
			                           uint8_t(result), *shared);
			N_USData_indication(m, SA(address), TA(address), TAtype(address), AE(address), data, length,
			                    uint8_t(result));
		});
	}

	struct View {
		N_AI address;
		MessageType Mtype;
		Addressing addressing;
		bool passive;
	};

	void HandleTransmitFlowControlFrame(Deferred& out, uint32_t id, FrameFormats format, const Core::BytesView& data,
	                                    const Consuming& consuming) {
		std::vector<View> views;
		{
			std::shared_lock lock(tablesMutex);
			auto found = flowControlIds.find({id, format});
			if (found == flowControlIds.end())
				return;
			if (auto tx = txTable.find(found->second); tx != txTable.end())
				views.push_back({found->second, tx->second.Mtype, tx->second.addressing, false});
			if (auto rx = rxTable.find(found->second); rx != rxTable.end() && rx->second.Passive)
				views.push_back({found->second, rx->second.Mtype, rx->second.addressing, true});
		}
		for (const auto& view : views) {
			out.Add([this, view, id, format, data] {
				OnCANFrameRx(view.Mtype, view.address, id, format, uint8_t(data.size()), data);
			});
			const std::size_t h = view.addressing == Addressing::Normal ? 0 : 1;
			if (data.size() < h + 3 || (data[h] >> 4) != 3)
				continue;
			const auto fs = FlowStatus(data[h] & 0x0F);
			const uint8_t bs = data[h + 1], stMin = data[h + 2];
			out.Add([this, view, fs, bs, stMin] { OnFCN_PDU(view.Mtype, view.address, fs, bs, stMin); });
			ProcessFCN_PDU(out, view, fs, bs, stMin, consuming);
		}
	}

	// One received flow control, for the N_AI's transmission (active view) or for its observed
	// reception (passive view).
	void ProcessFCN_PDU(Deferred& out, const View& view, FlowStatus fs, uint8_t bs, uint8_t stMinByte,
	                    const Consuming& consuming) {
		std::lock_guard instance(instanceMutex);
		auto& state = Running();
		const auto now = Now(state);
		if (view.passive) {
			ObservedFlowControl(out, state, view.address, fs, consuming);
			return;
		}
		// The address tables are never locked while a session lock is held.
		std::optional<TxAddressEntry> entry = TxEntry(view.address);
		std::lock_guard tx(state.txMutex);
		auto it = state.tx.find(view.address);
		if (it == state.tx.end())
			return;
		auto& s = it->second;
		switch (fs) {
		case FlowStatus::Wait:
			++s.waits;
			if (N_WFTmax != 0 && s.waits > N_WFTmax) {
				EndTx(out, state, it, Result::N_WFT_OVRN);
			} else {
				s.timer = TxTimer::N_Bs;
				s.bsStart = now;
				s.phase = TxPhase::AwaitingFlowControl;
			}
			return;
		case FlowStatus::Overflow:
			EndTx(out, state, it, Result::N_BUFFER_OVFLW);
			return;
		case FlowStatus::ContinueToSend:
			break;
		default:
			EndTx(out, state, it, Result::N_INVALID_FS);
			return;
		}
		if (s.phase != TxPhase::FirstFrameSent && s.phase != TxPhase::AwaitingFlowControl)
			return;
		const auto stMin = DecodeSTmin(stMinByte);
		if (!stMin) {
			EndTx(out, state, it, Result::N_ERROR); // a reserved STmin ends the transfer
			return;
		}
		if (!entry)
			throw std::runtime_error(AddressText("ProcessFCN_PDU: Unknown N_AI [act]", view.address));
		s.phase = TxPhase::SendingConsecutiveFrames;
		s.blockCounter = bs;
		s.stMinReference = now;
		s.timer = TxTimer::STmin;
		s.stMin = *stMin;
		if (entry->stMinMin)
			s.stMin = std::max(s.stMin, DecodeSTmin(*entry->stMinMin).value_or(0));
		if (!s.points.empty() && consuming && s.points.front())
			s.points.front()->LinkParent(consuming.Point());
	}

	std::optional<TxAddressEntry> TxEntry(const N_AI& address) const {
		std::shared_lock tables(tablesMutex);
		if (auto found = txTable.find(address); found != txTable.end())
			return found->second;
		return std::nullopt;
	}
	std::optional<RxAddressEntry> RxEntry(const N_AI& address) const {
		std::shared_lock tables(tablesMutex);
		if (auto found = rxTable.find(address); found != rxTable.end())
			return found->second;
		return std::nullopt;
	}

	// --- reception internals ----------------------------------------------------------------

	void DispatchReceivedFrame(Deferred& out, uint32_t id, FrameFormats format, const Core::BytesView& data,
	                           const Consuming& consuming) {
		N_AI address;
		RxAddressEntry entry;
		{
			std::shared_lock lock(tablesMutex);
			auto found = dataIds.find({id, format});
			if (found == dataIds.end())
				return;
			auto rx = rxTable.find(found->second);
			if (rx == rxTable.end())
				return;
			address = found->second;
			entry = rx->second;
		}
		if ((entry.Mtype == MessageType::Diagnostics && entry.addressing == Addressing::Mixed) ||
		    (entry.Mtype == MessageType::RemoteDiagnostics && entry.addressing != Addressing::Mixed))
			return;
		const std::size_t L = data.size();
		out.Add([this, entry, address, id, format, data] {
			OnCANFrameRx(entry.Mtype, address, id, format, uint8_t(data.size()), data);
		});
		const std::size_t h = entry.addressing == Addressing::Normal ? 0 : 1;
		if (L <= h)
			return;
		const uint8_t pci = data[h];
		switch (pci >> 4) {
		case 0: {
			std::size_t sfdl, start;
			if (L <= 8) {
				sfdl = pci & 0x0F;
				start = h + 1;
				if (sfdl == 0 || sfdl > L - h - 1 || (L != sfdl + h + 1 && L != 8))
					return;
			} else {
				if (pci != 0x00 || L < h + 2)
					return;
				sfdl = data[h + 1];
				start = h + 2;
				// The lengths whose single frame needs this frame size: above what the next
				// smaller frame holds, up to what this one holds.
				const std::size_t smaller = DLCLengths[DLCFor(L) - 1];
				if (sfdl + start <= smaller || sfdl + start > L || (h == 0 && sfdl < 8))
					return;
			}
			auto payload = data.substr(start, sfdl);
			out.Add([this, entry, address, sfdl, tail = data.substr(start)] {
				OnSFN_PDU(entry.Mtype, address, uint8_t(sfdl), tail);
			});
			RaiseIndication(out, entry.Mtype, address, payload, uint32_t(sfdl), Result::N_OK, Points{consuming});
			return;
		}
		case 1: {
			if (L < 8 || L < h + 2)
				return;
			uint32_t ffdl = uint32_t(pci & 0x0F) << 8 | data[h + 1];
			std::size_t header = h + 2;
			const bool escape = ffdl == 0;
			if (escape) {
				if (L < h + 6)
					return;
				ffdl = uint32_t(data[h + 2]) << 24 | uint32_t(data[h + 3]) << 16 | uint32_t(data[h + 4]) << 8 |
				       data[h + 5];
				header = h + 6;
			}
			if (ffdl > receiveBufferSize) {
				SendFlowControl(out, address, entry.Passive, FlowStatus::Overflow, 0, 0);
				return;
			}
			const uint32_t minimum = h == 0 ? (TX_DL == 8 ? 8 : TX_DL - 1) : (TX_DL == 8 ? 7 : TX_DL - 2);
			if (ffdl < minimum || (escape && ffdl <= 4094))
				return;
			const auto payload = data.substr(header);
			out.Add([this, entry, address, L, ffdl, payload] {
				OnFFN_PDU(entry.Mtype, address, uint8_t(L), ffdl, payload, uint32_t(payload.size()));
			});
			ReceiveFirstFrame(out, address, entry, uint8_t(L), ffdl, payload, consuming);
			return;
		}
		case 2: {
			const uint8_t sn = pci & 0x0F;
			const auto payload = data.substr(h + 1);
			out.Add([this, entry, address, sn, L, payload] {
				OnCFN_PDU(entry.Mtype, address, sn, uint8_t(L), payload, uint32_t(payload.size()));
			});
			ReceiveConsecutiveFrame(out, address, uint8_t(L), sn, payload, consuming);
			return;
		}
		default:
			return;
		}
	}

	void ReceiveFirstFrame(Deferred& out, const N_AI& address, const RxAddressEntry& entry, uint8_t rxdl,
	                       uint32_t ffdl, const Core::BytesView& payload, const Consuming& consuming) {
		std::lock_guard instance(instanceMutex);
		auto& state = Running();
		const auto current = RxEntry(address);
		std::unique_lock rx(state.rxMutex);
		if (auto old = state.rx.find(address); old != state.rx.end())
			EndRx(out, state, old, Result::N_UNEXP_PDU);
		RxSession session;
		session.Mtype = entry.Mtype;
		session.FF_DL = ffdl;
		session.RX_DL = rxdl;
		// Grows with the frames received, never by what a first frame announces.
		session.buffer.reserve(std::min<std::size_t>(ffdl, 4096));
		session.buffer.insert(session.buffer.end(), payload.begin(),
		                      payload.begin() + std::min<std::size_t>(payload.size(), ffdl));
		session.points.push_back(consuming);
		auto& s = state.rx.insert_or_assign(address, std::move(session)).first->second;
		StartTicking(state);
		out.Add([this, m = entry.Mtype, address, ffdl] {
			N_USData_FF_indication(m, SA(address), TA(address), TAtype(address), AE(address), ffdl);
		});
		CountFrameSendFCIfNeeded(out, state, address, s, rx, current);
	}

	void ReceiveConsecutiveFrame(Deferred& out, const N_AI& address, uint8_t L, uint8_t sn,
	                             const Core::BytesView& payload, const Consuming& consuming) {
		std::lock_guard instance(instanceMutex);
		auto& state = Running();
		const auto current = RxEntry(address);
		std::unique_lock rx(state.rxMutex);
		auto it = state.rx.find(address);
		if (it == state.rx.end())
			return;
		auto& s = it->second;
		const std::size_t missing = s.FF_DL - s.buffer.size();
		if (s.flowState != 2 || L > s.RX_DL || (L < s.RX_DL && payload.size() < missing))
			return;
		s.points.push_back(consuming);
		if (sn != s.nextSN) {
			EndRx(out, state, it, Result::N_WRONG_SN);
			return;
		}
		s.buffer.insert(s.buffer.end(), payload.begin(),
		                payload.begin() + std::ptrdiff_t(std::min(payload.size(), missing)));
		if (s.buffer.size() == s.FF_DL) {
			auto ended = std::move(s);
			state.rx.erase(it);
			const auto length = ended.FF_DL;
			Core::BytesView message(std::make_shared<const Bytes>(std::move(ended.buffer)));
			RaiseIndication(out, ended.Mtype, address, message, length, Result::N_OK, std::move(ended.points));
			return;
		}
		s.waits = 0;
		s.nextSN = (s.nextSN + 1) & 0x0F;
		s.crStart = Now(state);
		s.timer = RxTimer::N_Cr;
		CountFrameSendFCIfNeeded(out, state, address, s, rx, current);
	}

	// With the receive-session lock held; releases it when a flow control is due. The receive
	// entry was read before that lock was taken.
	void CountFrameSendFCIfNeeded(Deferred& out, RunningState& state, const N_AI& address, RxSession& s,
	                              std::unique_lock<std::mutex>& rx, const std::optional<RxAddressEntry>& current) {
		if (s.framesUntilFC == 0 || --s.framesUntilFC != 0)
			return;
		if (!current)
			throw std::runtime_error(AddressText("CountFrameSendFCIfNeeded: Unknown N_AI", address));
		const RxAddressEntry& entry = *current;
		s.arStart = Now(state);
		s.timer = RxTimer::N_Ar;
		s.framesUntilFC = entry.BS;
		s.flowState = entry.Passive && !entry.PassiveStrictFC ? 2 : 1;
		rx.unlock();
		SendFlowControl(out, address, entry.Passive, FlowStatus::ContinueToSend, entry.BS, entry.stMin);
	}

	void SendFlowControl(Deferred& out, const N_AI& address, bool passive, FlowStatus fs, uint8_t bs, uint8_t stMin) {
		TransmitFrame(out, address, Bytes{uint8_t(0x30 | uint8_t(fs)), bs, stMin}, passive, true, Points());
	}

	// The real receiver's flow control, seen while following a reception passively.
	void ObservedFlowControl(Deferred& out, RunningState& state, const N_AI& address, FlowStatus fs,
	                         const Consuming& consuming) {
		const auto entry = RxEntry(address);
		if (!entry || !entry->Passive)
			return;
		const bool strict = entry->PassiveStrictFC;
		const auto pair = Identifiers(address);
		std::unique_lock rx(state.rxMutex);
		auto it = state.rx.find(address);
		if (it == state.rx.end())
			return;
		auto& s = it->second;
		s.points.push_back(consuming);
		switch (fs) {
		case FlowStatus::ContinueToSend: {
			if (strict && s.flowState != 1) {
				EndRx(out, state, it, Result::N_INVALID_FS);
				return;
			}
			if (!pair)
				throw std::runtime_error(AddressText("ProcessFCN_PDU: Unknown N_AI [psv]", address));
			s.flowState = 2;
			s.timer = RxTimer::N_Cr;
			s.crStart = Now(state);
			std::lock_guard confirm(confirmMutex);
			if (auto pending = pendingConfirmations.find(pair->second.id);
			    pending != pendingConfirmations.end() && pending->second == address)
				pendingConfirmations.erase(pending);
			return;
		}
		case FlowStatus::Wait:
			++s.waits;
			if (N_WFTmax == 0 || s.waits <= N_WFTmax) {
				s.crStart = Now(state);
				s.timer = RxTimer::N_Cr;
			}
			return;
		case FlowStatus::Overflow:
			EndRx(out, state, it, Result::N_BUFFER_OVFLW);
			return;
		default:
			EndRx(out, state, it, Result::N_INVALID_FS);
			return;
		}
	}

	const uint8_t TX_DL;
	const std::optional<uint8_t> padding;
	const uint32_t N_WFTmax;
	const uint64_t receiveBufferSize;

	mutable std::shared_mutex tablesMutex;
	std::map<N_AI, RxAddressEntry> rxTable;
	std::map<N_AI, TxAddressEntry> txTable;
	std::map<Key, N_AI> dataIds;
	std::map<Key, N_AI> flowControlIds;
	std::map<N_AI, IdPair> pairs;

	std::recursive_mutex instanceMutex;
	std::recursive_mutex confirmMutex;
	std::map<uint32_t, N_AI> pendingConfirmations;
	std::unique_ptr<RunningState> running;
	std::weak_ptr<ISO11898::ISO11898_1Interface> link;
};

} // namespace

std::shared_ptr<ISO15765_2> ISO15765_2::New(uint8_t TX_DL, std::optional<uint8_t> padding, uint32_t N_WFTmax,
                                            uint64_t receiveBufferSize) {
	static constexpr std::array<uint8_t, 8> valid{8, 12, 16, 20, 24, 32, 48, 64};
	if (std::find(valid.begin(), valid.end(), TX_DL) == valid.end())
		throw std::runtime_error("Invalid TX_DL value " + std::to_string(TX_DL));
	auto made = std::make_shared<ISO15765_2Impl>(TX_DL, padding, N_WFTmax, receiveBufferSize);
	made->self = made;
	return made;
}

ISO15765_2::NetworkAddressType ISO15765_2::MakeNetworkAddressType(FrameFormats frameFormat, bool functional) {
	const uint8_t f = functional ? 1 : 0;
	switch (frameFormat) {
	case FrameFormats::ClassicalBase:
		return NetworkAddressType(1 + f);
	case FrameFormats::ClassicalExtended:
		return NetworkAddressType(5 + f);
	case FrameFormats::FDBase:
		return NetworkAddressType(3 + f);
	case FrameFormats::FDExtended:
		return NetworkAddressType(7 + f);
	}
	return NetworkAddressType(0xFF);
}

ISO11898::FrameFormats ISO15765_2::FrameFormatFromNetworkAddressType(NetworkAddressType nat) {
	switch (uint8_t(nat)) {
	case 1:
	case 2:
		return FrameFormats::ClassicalBase;
	case 3:
	case 4:
		return FrameFormats::FDBase;
	case 5:
	case 6:
		return FrameFormats::ClassicalExtended;
	case 7:
	case 8:
		return FrameFormats::FDExtended;
	default:
		return NoFormat;
	}
}

bool ISO15765_2::NetworkAddressTypeIsFunctional(NetworkAddressType nat) {
	const auto t = uint8_t(nat);
	return t <= 8 && (0x154u >> t & 1u);
}

std::optional<bool> ISO15765_2::T_TAtypeIsFunctional(uint8_t t) {
	if (t > 8)
		return std::nullopt;
	return bool(0x154u >> t & 1u);
}

std::optional<bool> ISO15765_2::T_TAtypeIsPhysical(uint8_t t) {
	if (t > 8)
		return std::nullopt;
	return !(0x154u >> t & 1u);
}

} // namespace Communication
