#include "AUTOSAR/Classic/Com/ComImpl.h"

#include "AUTOSAR/Classic/Com/SignalValue.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/WeakBind.h"
#include "Core/Logger.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>

namespace AUTOSAR::Classic {

namespace pb = morvadelle::tarqo::rpc::AUTOSAR;
using namespace ComValues;

namespace {

constexpr const char* LogTag = "Com";
constexpr uint8_t COM_SERVICE_NOT_AVAILABLE = 0x80;
constexpr int FilterOneEveryN = pb::ComFilterType::ComFilterAlgorithm_ONE_EVERY_N;
constexpr int FilterMaskedNewDiffersMaskedOld = pb::ComFilterType::ComFilterAlgorithm_MASKED_NEW_DIFFERS_MASKED_OLD;

using Notification = std::shared_ptr<Core::Callback<void()>>;

const pb::ComType& ComConfig(const ECUConfiguration& ecuConfig) {
	const auto& config = ecuConfig.Configuration();
	return config.has_com() ? config.com() : pb::ComType::default_instance();
}

bool Ahead(int64_t stored, double seconds, int64_t now) {
	return static_cast<double>(stored) + seconds * 1e9 > static_cast<double>(now);
}

bool TestBit(const uint8_t* data, uint64_t bit) {
	return (data[bit / 8] >> (bit % 8)) & 1;
}

// A value's bytes copied under the module lock, so that every notification carries its own.
class ValueCopy {
public:
	ValueCopy() = default;
	explicit ValueCopy(const SignalValue& value) {
		auto bytes = BytesOf(value);
		present = bytes.data != nullptr;
		size = bytes.size;
		if (size <= sizeof small)
			std::memcpy(small, bytes.data ? bytes.data : small, size);
		else
			large.assign(static_cast<const uint8_t*>(bytes.data), static_cast<const uint8_t*>(bytes.data) + size);
	}
	const void* Data() const { return !present ? nullptr : size <= sizeof small ? small : large.data(); }
	uint16_t Size() const { return size; }

private:
	uint8_t small[8] = {};
	std::vector<uint8_t> large;
	uint16_t size = 0;
	bool present = false;
};

} // namespace

struct ComImpl::Signal {
	std::variant<pb::ComSignalType, pb::ComGroupSignalType> config;
	uint16_t handleId = 0;
	SignalValue Value, PduValue, PreviousValue, InvalidValue, InitValue;
	std::vector<IPdu*> ipdus;
	SignalGroup* group = nullptr;
	Notification errorNotification, invalidNotification, rxNotification, txNotification, rxTimeoutNotification,
	    txTimeoutNotification;

	// Taken from the configuration by Derive.
	std::string path;
	Layout layout;
	const pb::ComFilterType* filter = nullptr;
	bool hasInvalidValue = false;
	bool replaceInvalid = false;
	int transferProperty = 0;

	bool IsGroupSignal() const { return config.index() == 1; }
	uint64_t ConfiguredHandleId() const {
		return std::visit([](const auto& c) { return c.comhandleid(); }, config);
	}
	void Derive() {
		std::visit(
		    [&](const auto& c) {
			    layout.type = c.comsignaltype();
			    layout.bigEndian = c.comsignalendianness() == pb::ComSignalEndianness_BIG_ENDIAN;
			    layout.bitPosition = c.combitposition();
			    layout.bitSize = c.combitsize();
			    layout.length = c.comsignallength();
			    filter = c.has_comfilter() ? &c.comfilter() : nullptr;
			    hasInvalidValue = !c.comsignaldatainvalidvalue().empty();
			    transferProperty = c.comtransferproperty();
		    },
		    config);
		replaceInvalid = !IsGroupSignal() && std::get<0>(config).comdatainvalidaction() ==
		                                         pb::ComSignalType::ComDataInvalidAction_REPLACE;
		ownUpdateBit.reset();
		if (!IsGroupSignal() && std::get<0>(config).comupdatebitpositionvalid())
			ownUpdateBit = std::get<0>(config).comupdatebitposition();
	}
	// The update bit: the signal's own, or its signal group's.
	std::optional<uint64_t> UpdateBit() const;

	// A signal's own update bit (none for a group signal), taken from the configuration by Derive.
	std::optional<uint64_t> ownUpdateBit;
};

struct ComImpl::SignalGroup {
	pb::ComSignalGroupType config;
	uint16_t handleId = 0;
	std::vector<Signal*> groupSignals;
	std::vector<IPdu*> ipdus;
	// Taken from the configuration by SetConfig.
	std::optional<uint64_t> updateBit;
	std::optional<uint64_t> UpdateBit() const { return updateBit; }
	void SetConfig(const pb::ComSignalGroupType& entry) {
		config = entry;
		updateBit.reset();
		if (config.comupdatebitpositionvalid())
			updateBit = config.comupdatebitposition();
	}
};

inline std::optional<uint64_t> ComImpl::Signal::UpdateBit() const {
	if (IsGroupSignal())
		return group ? group->UpdateBit() : std::nullopt;
	return ownUpdateBit;
}

struct ComImpl::IPdu {
	pb::ComIPduType config;
	bool bufferInitialised = false;
	PduInfoType pduInfo;
	std::vector<uint8_t> buffer;
	uint16_t handleId = 0;
	std::optional<uint16_t> pduRPduId{0};
	uint16_t length = 0;
	const pb::ComTxModeType* txMode = nullptr;
	bool txModeTrue = false;
	std::vector<Signal*> signals;
	std::vector<SignalGroup*> signalGroups;
	int64_t lastTransmission = 0;
	bool transmitted = false;
	bool active = false;
	std::shared_ptr<Core::Function<bool(uint16_t, const PduInfoType*)>> rxCallout;
	std::shared_ptr<Core::Function<bool(uint16_t, PduInfoType*)>> txCallout;
	// The queue position of this I-PDU's newest deferred reception, while the queue holds one.
	std::size_t lastDeferred = SIZE_MAX;

	bool IsSend() const { return config.comipdudirection() == pb::ComIPduType::ComIPduDirection_SEND; }
	bool Deferred() const {
		return config.comipdusignalprocessing() == pb::ComIPduType::ComIPduSignalProcessing_DEFERRED;
	}
	int ClearUpdateBitOn() const {
		return config.has_comtxipdu() ? config.comtxipdu().comtxipduclearupdatebit() : -1;
	}
	void WriteBit(uint64_t bit, bool value) {
		if (pduInfo.SduLength > bit / 8) {
			uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
			buffer[bit / 8] = value ? buffer[bit / 8] | mask : buffer[bit / 8] & ~mask;
		}
	}
	void ClearUpdateBits() {
		for (auto* s : signals)
			if (!s->IsGroupSignal())
				if (auto bit = s->UpdateBit())
					WriteBit(*bit, false);
		for (auto* g : signalGroups)
			if (auto bit = g->UpdateBit())
				WriteBit(*bit, false);
	}
};

struct ComImpl::PduGroup {
	std::set<IPdu*> ipdus;
	bool state = false;
	pb::ComIPduGroupType config;
};

namespace {

struct TxScheduleEntry {
	bool firstPending = false;
	bool repetitionsPending = false;
	uint32_t remaining = 0;
	int64_t start = 0;
};

struct DeferredRxPdu {
	ComImpl::IPdu* pdu = nullptr;
	// The descriptor's data pointer is set when the entry is processed: until then the queue may
	// move its entries.
	PduInfoType pduInfo;

	// The received bytes: inline up to 8, else on the heap.
	void Assign(const uint8_t* data, uint16_t n) {
		size = n;
		if (n <= sizeof small) {
			large.clear();
			if (n != 0)
				std::memcpy(small, data, n);
		} else {
			large.assign(data, data + n);
		}
	}
	uint8_t* Data() { return size <= sizeof small ? small : large.data(); }
	uint16_t Size() const { return size; }

private:
	uint8_t small[8];
	std::vector<uint8_t> large;
	uint16_t size = 0;
};

} // namespace

struct ComImpl::Tables {
	std::vector<std::unique_ptr<IPdu>> allIPdus;
	std::vector<std::unique_ptr<Signal>> allSignals;
	std::vector<std::unique_ptr<PduGroup>> allPduGroups;
	std::vector<std::unique_ptr<SignalGroup>> allSignalGroups;
	std::vector<DeferredRxPdu> deferredRxPdus;
	bool overflowLogged = false;
	std::size_t deferredBytes = 0;
	std::unordered_map<uint16_t, IPdu*> ipduById;
	std::unordered_map<uint16_t, Signal*> signalById;
	std::unordered_map<IPdu*, TxScheduleEntry> txSchedule;
	std::unordered_map<uint16_t, PduGroup*> pduGroupById;
	std::unordered_map<uint16_t, SignalGroup*> signalGroupById;

	template <typename Map>
	static auto Find(const Map& map, uint16_t id) -> typename Map::mapped_type {
		auto it = map.find(id);
		return it == map.end() ? nullptr : it->second;
	}
};

// One transmission, made after the service's lock is released.
struct ComImpl::PendingTx {
	uint16_t pduId = 0;
	uint16_t pduRPduId = 0;
	std::vector<uint8_t> bytes;
	std::shared_ptr<Core::Function<bool(uint16_t, PduInfoType*)>> callout;
};

// What a reception reports, raised after the lock is released.
struct ComImpl::Notes {
	struct SignalNote {
		uint16_t signalId;
		ValueCopy value;
		bool valid;
		uint16_t pduId;
		PduInfoType* pdu;
		Notification notification;
	};
	struct GroupNote {
		uint16_t groupId;
		uint16_t pduId;
		PduInfoType* pdu;
		std::vector<uint16_t> signalIds;
	};
	std::vector<GroupNote> groups;
	std::vector<SignalNote> signals;
	// Deferred receptions whose descriptors the notes point into.
	std::vector<DeferredRxPdu> keep;
};

namespace {

using Tables = ComImpl::Tables;
using IPdu = ComImpl::IPdu;
using Signal = ComImpl::Signal;
using PendingTx = ComImpl::PendingTx;

// The transmission machinery, run under the module lock with the service's time.
class Tx {
public:
	Tx(Tables& t, int64_t now, std::vector<PendingTx>& sends) : t(t), now(now), sends(sends) {}

	const pb::ComTxModeType* SelectTxMode(IPdu& pdu, bool side) {
		if (!pdu.config.has_comtxipdu())
			return pdu.txMode = nullptr;
		const auto& tx = pdu.config.comtxipdu();
		if (side ? !tx.has_comtxmodetrue() : !tx.has_comtxmodefalse()) {
			pdu.txModeTrue = side;
			return pdu.txMode = nullptr;
		}
		const pb::ComTxModeType* mode = side ? &tx.comtxmodetrue().comtxmode() : &tx.comtxmodefalse().comtxmode();
		const auto m = mode->comtxmodemode();
		if (mode != pdu.txMode && (m == pb::ComTxModeType::ComTxModeMode_MIXED || m == pb::ComTxModeType::ComTxModeMode_PERIODIC))
			t.txSchedule[&pdu] = {true, false, 0, now};
		pdu.txModeTrue = side;
		return pdu.txMode = mode;
	}

	const pb::ComTxModeType* EvaluateTxModeSelector(IPdu& pdu) {
		bool decision = true;
		for (auto* s : pdu.signals) {
			if (!s->filter)
				continue;
			if (s->filter->comfilteralgorithm() == FilterOneEveryN ||
			    !EvaluateNumericalFilter(*s->filter, s->Value, s->PreviousValue)) {
				decision = false;
				break;
			}
		}
		return SelectTxMode(pdu, decision);
	}

	uint8_t TransmitNow(IPdu& pdu) {
		if (!pdu.pduRPduId)
			return E_NOT_OK;
		sends.push_back({pdu.handleId, *pdu.pduRPduId,
		                 std::vector<uint8_t>(pdu.buffer.begin(), pdu.buffer.begin() + pdu.pduInfo.SduLength),
		                 pdu.txCallout});
		return E_OK;
	}

	uint8_t TriggerTransmission(IPdu& pdu, bool withoutRepetition) {
		if (!pdu.txMode)
			return E_NOT_OK;
		const auto& m = *pdu.txMode;
		if (m.comtxmodemode() == pb::ComTxModeType::ComTxModeMode_NONE ||
		    m.comtxmodemode() == pb::ComTxModeType::ComTxModeMode_PERIODIC)
			return E_OK;
		if ((withoutRepetition || m.comtxmodenumberofrepetitions() == 0) && m.comtxmodetimeoffset() == 0 &&
		    pdu.config.comtxipdu().comminimumdelaytime() == 0)
			return TransmitNow(pdu);
		t.txSchedule[&pdu] = {true, true, static_cast<uint32_t>(m.comtxmodenumberofrepetitions() + 1), now};
		return E_OK;
	}

	// A started I-PDU's mode: the selector's for a sending one, none for a receiving one.
	void Start(IPdu& pdu) {
		pdu.active = true;
		pdu.transmitted = false;
		if (pdu.IsSend())
			EvaluateTxModeSelector(pdu);
		else
			pdu.txMode = nullptr;
	}

	// Packs the signal into its I-PDUs and triggers them; false when one of them is stopped.
	bool UpdateSignalInPdus(Signal& s) {
		bool success = true;
		for (auto* pdu : s.ipdus) {
			SignalToPdu(s.layout, s.Value, pdu->buffer.data(), pdu->pduInfo.SduLength);
			if (auto bit = s.UpdateBit())
				pdu->WriteBit(*bit, true);
			if (!pdu->active) {
				success = false;
				continue;
			}
			if (!pdu->IsSend()) {
				pdu->txMode = nullptr;
				continue;
			}
			if (!Triggering(EvaluateTxModeSelector(*pdu)))
				continue;
			const bool changed = s.layout.bitSize != 0 && !Equal(s.Value, s.PreviousValue);
			switch (s.transferProperty) {
			case pb::ComTransferProperty_TRIGGERED: TriggerTransmission(*pdu, false); break;
			case pb::ComTransferProperty_TRIGGERED_WITHOUT_REPETITION: TriggerTransmission(*pdu, true); break;
			case pb::ComTransferProperty_TRIGGERED_ON_CHANGE:
				if (changed)
					TriggerTransmission(*pdu, false);
				break;
			case pb::ComTransferProperty_TRIGGERED_ON_CHANGE_WITHOUT_REPETITION:
				if (changed)
					TriggerTransmission(*pdu, true);
				break;
			default: break;
			}
		}
		return success;
	}

	bool SendSignalGroupToPdus(ComImpl::SignalGroup& g) {
		bool success = true;
		for (auto* pdu : g.ipdus) {
			if (auto bit = g.UpdateBit())
				pdu->WriteBit(*bit, true);
			bool anyProperty = false, change = false, onChange = false;
			for (auto* s : g.groupSignals) {
				if (std::find(s->ipdus.begin(), s->ipdus.end(), pdu) == s->ipdus.end())
					continue;
				SignalToPdu(s->layout, s->Value, pdu->buffer.data(), pdu->pduInfo.SduLength);
				anyProperty |= s->transferProperty != pb::ComTransferProperty_PENDING;
				if (s->layout.bitSize != 0 && !Equal(s->Value, s->PreviousValue)) {
					change = true;
					onChange |= s->transferProperty == pb::ComTransferProperty_TRIGGERED_ON_CHANGE;
				}
			}
			if (!pdu->active) {
				success = false;
				continue;
			}
			if (!pdu->IsSend()) {
				pdu->txMode = nullptr;
				continue;
			}
			if (!Triggering(EvaluateTxModeSelector(*pdu)))
				continue;
			switch (g.config.comtransferproperty()) {
			case pb::ComTransferProperty_TRIGGERED: TriggerTransmission(*pdu, false); break;
			case pb::ComTransferProperty_TRIGGERED_WITHOUT_REPETITION: TriggerTransmission(*pdu, true); break;
			case pb::ComTransferProperty_TRIGGERED_ON_CHANGE:
				if (!anyProperty ? change : onChange)
					TriggerTransmission(*pdu, false);
				break;
			case pb::ComTransferProperty_TRIGGERED_ON_CHANGE_WITHOUT_REPETITION:
				if (change)
					TriggerTransmission(*pdu, true);
				break;
			default: break;
			}
		}
		return success;
	}

	void MainFunction() {
		for (auto it = t.txSchedule.begin(); it != t.txSchedule.end();) {
			IPdu& pdu = *it->first;
			TxScheduleEntry& e = it->second;
			const auto* m = pdu.txMode;
			if (!m || !Due(pdu, e, *m) || HeldBack(pdu)) {
				++it;
				continue;
			}
			TransmitNow(pdu);
			e.firstPending = false;
			if (m->comtxmodemode() != pb::ComTxModeType::ComTxModeMode_DIRECT) {
				if (e.remaining != 0 && --e.remaining == 0)
					e.repetitionsPending = false;
			} else if (e.remaining == 1) {
				it = t.txSchedule.erase(it);
				continue;
			} else if (e.remaining != 0) {
				--e.remaining;
			}
			++it;
		}
	}

	// Whether the minimum delay since the last transmission has not yet passed.
	bool HeldBack(const IPdu& pdu) const {
		double mdt = pdu.config.comtxipdu().comminimumdelaytime();
		return mdt != 0 && pdu.transmitted && Ahead(pdu.lastTransmission, mdt, now);
	}

private:
	static bool Triggering(const pb::ComTxModeType* mode) {
		return mode && (mode->comtxmodemode() == pb::ComTxModeType::ComTxModeMode_DIRECT ||
		                mode->comtxmodemode() == pb::ComTxModeType::ComTxModeMode_MIXED);
	}

	bool Due(const IPdu& pdu, const TxScheduleEntry& e, const pb::ComTxModeType& m) const {
		const auto mode = m.comtxmodemode();
		if (e.firstPending)
			return !((mode == pb::ComTxModeType::ComTxModeMode_MIXED || mode == pb::ComTxModeType::ComTxModeMode_PERIODIC) &&
			         Ahead(e.start, m.comtxmodetimeoffset(), now));
		if (e.repetitionsPending && m.comtxmodenumberofrepetitions() != 0 &&
		    (m.comtxmoderepetitionperiod() == 0 || !Ahead(pdu.lastTransmission, m.comtxmoderepetitionperiod(), now)))
			return true;
		return m.comtxmodetimeperiod() != 0 && !Ahead(pdu.lastTransmission, m.comtxmodetimeperiod(), now);
	}

	Tables& t;
	int64_t now;
	std::vector<PendingTx>& sends;
};

// Fills the I-PDU's buffer with the unused-area default and its signals' initial values.
void InitBuffer(IPdu& pdu) {
	const uint8_t fill =
	    pdu.config.has_comtxipdu() ? static_cast<uint8_t>(pdu.config.comtxipdu().comtxipduunusedareasdefault()) : 0;
	pdu.buffer.assign(pdu.length, fill);
	pdu.pduInfo.SduDataPtr = pdu.buffer.data();
	pdu.pduInfo.SduLength = pdu.length;
	for (auto* s : pdu.signals) {
		s->PreviousValue = std::move(s->Value);
		s->Value = s->InitValue;
		if (s->IsGroupSignal()) {
			s->PreviousValue = std::move(s->PduValue);
			s->PduValue = s->InitValue;
		}
		s->PreviousValue = s->Value;
		SignalToPdu(s->layout, s->Value, pdu.buffer.data(), pdu.pduInfo.SduLength);
	}
	pdu.bufferInitialised = true;
}

// Takes every signal of a received I-PDU out of its bytes and collects what to report.
void ProcessRxPdu(IPdu& pdu, const uint8_t* data, uint16_t length, PduInfoType* info, ComImpl::Notes& notes) {
	if (!data)
		length = 0;
	for (auto* s : pdu.signals) {
		auto bit = s->UpdateBit();
		if (bit && length > *bit / 8 && !TestBit(data, *bit))
			continue;
		SignalValue received;
		if (!UnpackSignal(s->layout, data, length, received))
			continue;
		if (s->hasInvalidValue && Equal(received, s->InvalidValue) && !s->IsGroupSignal()) {
			if (!s->replaceInvalid) {
				if (s->invalidNotification)
					notes.signals.push_back({s->handleId, ValueCopy(s->Value), false, pdu.handleId, info,
					                         s->invalidNotification});
				continue;
			}
			received = s->InitValue;
		}
		if (s->filter) {
			const int algorithm = s->filter->comfilteralgorithm();
			if (algorithm == FilterOneEveryN)
				continue;
			// With no value yet, a comparison with the old value counts as a change.
			const bool noOld = algorithm == FilterMaskedNewDiffersMaskedOld && s->Value.index() != received.index();
			if (!noOld && !EvaluateNumericalFilter(*s->filter, received, s->Value))
				continue;
		}
		if (s->IsGroupSignal()) {
			s->PreviousValue = std::move(s->PduValue);
			s->PduValue = std::move(received);
		} else {
			notes.signals.push_back({s->handleId, ValueCopy(received), true, pdu.handleId, info, s->rxNotification});
			s->PreviousValue = std::move(s->Value);
			s->Value = std::move(received);
		}
	}
	for (auto* g : pdu.signalGroups) {
		auto bit = g->UpdateBit();
		if (bit && length > *bit / 8 && !TestBit(data, *bit))
			continue;
		std::vector<uint16_t> ids;
		ids.reserve(g->groupSignals.size());
		for (auto* s : g->groupSignals)
			ids.push_back(s->handleId);
		notes.groups.push_back({g->handleId, pdu.handleId, info, std::move(ids)});
	}
}

auto Bind(std::weak_ptr<ComImpl> self, auto member) {
	return BindWeak(std::move(self), member, "Com");
}

} // namespace

std::shared_ptr<Com> Com::New(const std::shared_ptr<ECUConfiguration>& ecuConfig) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("Com requires an ECU configuration created by ECUConfiguration.New");
	return std::make_shared<ComImpl>(std::move(impl));
}

ComImpl::ComImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig)
    : ecuConfig(std::move(ecuConfig)), tables(std::make_unique<Tables>()) {}

ComImpl::~ComImpl() = default;

Core::Object::ReaderLock ComImpl::LockConfiguration() {
	return ecuConfig->LockConfigurationRead();
}

void ComImpl::PostBuild() {}

const google::protobuf::Message* ComImpl::GetModuleConfig() {
	return &ComConfig(*ecuConfig);
}

int64_t ComImpl::Now() {
	auto& os = linkScope->Ensure<OsLinkScope>();
	TickType ticks;
	os.GetCounterValue(os.TimeSinceBootCounter, &ticks);
	return os.OS_TICKS2NS_TimeSinceBootCounter(static_cast<int64_t>(ticks.Tick));
}

void ComImpl::FillSlots() {
	std::weak_ptr<ComImpl> self = std::static_pointer_cast<ComImpl>(shared_from_this());
	auto& com = *table;
	com.Init = Bind(self, &ComImpl::Init);
	com.DeInit = Bind(self, &ComImpl::DeInit);
	com.GetStatus = [self]() -> Com_StatusType {
		auto c = self.lock();
		if (!c)
			ThrowGone("Com");
		return c->GetStatus();
	};
	com.GetVersionInfo = Bind(self, &ComImpl::GetVersionInfo);
	com.SendSignal = Bind(self, &ComImpl::SendSignal);
	com.SendDynSignal = [](uint16_t, const void*, uint16_t) -> uint8_t { return COM_SERVICE_NOT_AVAILABLE; };
	com.ReceiveSignal = Bind(self, &ComImpl::ReceiveSignal);
	com.ReceiveDynSignal = [](uint16_t, void*, uint16_t*) -> uint8_t { return COM_SERVICE_NOT_AVAILABLE; };
	com.SendSignalGroup = Bind(self, &ComImpl::SendSignalGroup);
	com.ReceiveSignalGroup = Bind(self, &ComImpl::ReceiveSignalGroup);
	com.SendSignalGroupArray = [](uint16_t, const uint8_t*) -> uint8_t { return COM_SERVICE_NOT_AVAILABLE; };
	com.ReceiveSignalGroupArray = [](uint16_t, uint8_t*) -> uint8_t { return COM_SERVICE_NOT_AVAILABLE; };
	com.InvalidateSignal = Bind(self, &ComImpl::InvalidateSignal);
	com.InvalidateSignalGroup = [](uint16_t) -> uint8_t { return COM_SERVICE_NOT_AVAILABLE; };
	com.TriggerIPDUSend = Bind(self, &ComImpl::TriggerIPDUSend);
	com.TriggerIPDUSendWithMetaData = [](uint16_t, const uint8_t*) -> uint8_t { return E_NOT_OK; };
	com.SwitchIpduTxMode = Bind(self, &ComImpl::SwitchIpduTxMode);
	com.MainFunctionRx = Bind(self, &ComImpl::MainFunctionRx);
	com.MainFunctionTx = Bind(self, &ComImpl::MainFunctionTx);
	com.MainFunctionRouteSignals = [] {};
	com.TriggerTransmit = Bind(self, &ComImpl::TriggerTransmit);
	com.RxIndication = Bind(self, &ComImpl::RxIndication);
	com.TpRxIndication = [](uint16_t, uint8_t) {};
	com.TxConfirmation = Bind(self, &ComImpl::TxConfirmation);
	com.TpTxConfirmation = [](uint16_t, uint8_t) {};
	com.StartOfReception = [](uint16_t, const PduInfoType*, uint16_t, uint16_t*) { return BUFREQ_E_NOT_OK; };
	com.CopyRxData = [](uint16_t, const PduInfoType*, uint16_t*) { return BUFREQ_E_NOT_OK; };
	com.CopyTxData = [](uint16_t, const PduInfoType*, const RetryInfoType*, uint16_t*) { return BUFREQ_E_NOT_OK; };
	// The group control: with no mode manager in the ECU, the ECU starts every group through it.
	com.IpduGroupStart = Bind(self, &ComImpl::IpduGroupStart);
	com.IpduGroupStop = Bind(self, &ComImpl::IpduGroupStop);
}

void ComImpl::PreCompile(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	table = &scope->Ensure<ComLinkScope>();
	FillSlots();

	auto fresh = std::make_unique<Tables>();
	Tables& t = *fresh;
	{
		auto configLock = LockConfiguration();
		const auto& com = ComConfig(*ecuConfig);
		if (com.has_comconfig()) {
			const auto& config = com.comconfig();
			const std::string prefix = "#/Com/ComConfig/";
			std::unordered_map<std::string, Signal*> signalPaths;
			std::unordered_map<std::string, SignalGroup*> signalGroupPaths;
			std::unordered_map<std::string, PduGroup*> pduGroupPaths;

			// Equal non-zero ComHandleIds name one signal (a signal and a group signal may share
			// one); an id that another record already holds otherwise is a configuration error.
			auto addSignal = [&](auto entry, const std::string& path, SignalGroup* group) -> Signal* {
				Signal* result = nullptr;
				const uint64_t configured = entry.comhandleid();
				if (configured != 0)
					for (auto& s : t.allSignals)
						if (s->ConfiguredHandleId() == configured) {
							s->config = entry;
							s->Derive();
							result = s.get();
						}
				if (!result) {
					auto s = std::make_unique<Signal>();
					s->config = entry;
					s->handleId = static_cast<uint16_t>(configured != 0 ? configured : t.allSignals.size());
					s->path = path;
					s->Derive();
					if (auto* other = Tables::Find(t.signalById, s->handleId))
						CompileError::Raise("Com", path + " has the handle id " + std::to_string(s->handleId) +
						                               " of " + other->path);
					result = s.get();
					t.allSignals.push_back(std::move(s));
					t.signalById[result->handleId] = result;
				}
				signalPaths[path] = result;
				result->group = group;
				if (result->layout.IsByteArray() && result->layout.length == 0)
					CompileError::Raise("Com", path + " is UINT8_DYN or UINT8_N, but does not have ComSignalLength set");
				if (!result->IsGroupSignal() && std::get<0>(result->config).comrxdatatimeoutaction() !=
				                                    pb::ComSignalType::ComRxDataTimeoutAction_NONE)
					Core::Log(LogTag).w() << "Rx deadline monitoring not yet supported (" << path << ")";
				if (result->filter && result->filter->comfilteralgorithm() == FilterOneEveryN)
					Core::Log(LogTag).w() << "ONE_EVERY_N filtering not yet supported (" << path << ")";
				if (result->InitValue.index() == 0) {
					const auto& init = entry.comsignalinitvalue();
					const auto& invalid = entry.comsignaldatainvalidvalue();
					result->InitValue = init.empty() ? ZeroValue(result->layout) : ValueFromString(result->layout, init);
					if (!invalid.empty())
						result->InvalidValue = ValueFromString(result->layout, invalid);
				}
				return result;
			};

			for (int i = 0; i < config.comsignal_size(); ++i)
				addSignal(config.comsignal(i), prefix + "ComSignal/" + std::to_string(i), nullptr);

			for (int i = 0; i < config.comsignalgroup_size(); ++i) {
				const auto& entry = config.comsignalgroup(i);
				const std::string path = prefix + "ComSignalGroup/" + std::to_string(i);
				SignalGroup* group = nullptr;
				if (entry.comhandleid() != 0)
					for (auto& g : t.allSignalGroups)
						if (g->config.comhandleid() == entry.comhandleid())
							group = g.get();
				if (!group) {
					auto g = std::make_unique<SignalGroup>();
					g->SetConfig(entry);
					g->handleId =
					    static_cast<uint16_t>(entry.comhandleid() != 0 ? entry.comhandleid() : t.allSignalGroups.size());
					if (Tables::Find(t.signalGroupById, g->handleId))
						CompileError::Raise("Com", path + " has the handle id " + std::to_string(g->handleId) +
						                               " of another signal group");
					group = g.get();
					t.allSignalGroups.push_back(std::move(g));
					t.signalGroupById[group->handleId] = group;
				}
				signalGroupPaths[path] = group;
				for (int j = 0; j < entry.comgroupsignal_size(); ++j) {
					Signal* s =
					    addSignal(entry.comgroupsignal(j), path + "/ComGroupSignal/" + std::to_string(j), group);
					if (std::find(group->groupSignals.begin(), group->groupSignals.end(), s) == group->groupSignals.end())
						group->groupSignals.push_back(s);
				}
			}

			for (int i = 0; i < config.comipdugroup_size(); ++i) {
				const auto& entry = config.comipdugroup(i);
				const auto id = static_cast<uint16_t>(entry.comipdugrouphandleid());
				if (Tables::Find(t.pduGroupById, id))
					continue;
				auto g = std::make_unique<PduGroup>();
				g->config = entry;
				t.pduGroupById[id] = g.get();
				pduGroupPaths[prefix + "ComIPduGroup/" + std::to_string(i)] = g.get();
				t.allPduGroups.push_back(std::move(g));
			}
			auto findGroup = [&](const std::string& ref) {
				auto it = pduGroupPaths.find(ref);
				if (it == pduGroupPaths.end())
					CompileError::Raise("Com", ref + " is an unknown PDU group");
				return it->second;
			};
			std::map<PduGroup*, std::set<PduGroup*>> nested;
			for (auto& g : t.allPduGroups)
				for (const auto& ref : g->config.comipdugroupgroupref())
					nested[g.get()].insert(findGroup(ref));

			static const char* pduPattern = R"(#\/EcuC\/EcucConfigSet\/EcucPduCollection\/Pdu\/(\d+))";
			static const std::regex pduRegex(pduPattern, std::regex::ECMAScript | std::regex::optimize);
			const auto& pdus = ecuConfig->Configuration().ecuc().ecucconfigset().ecucpducollection().pdu();
			for (const auto& entry : config.comipdu()) {
				const auto id = static_cast<uint16_t>(entry.comipduhandleid());
				IPdu* pdu = Tables::Find(t.ipduById, id);
				if (pdu) {
					pdu->txMode = nullptr;
					pdu->config = entry;
				} else {
					auto p = std::make_unique<IPdu>();
					p->config = entry;
					p->handleId = id;
					scope->RegisterPduId("Com", entry.compduidref(), id);
					pdu = p.get();
					t.ipduById[id] = pdu;
					t.allIPdus.push_back(std::move(p));
				}
				for (const auto& ref : entry.comipdugroupref())
					findGroup(ref)->ipdus.insert(pdu);
				auto carry = [&](Signal* s) {
					if (std::find(pdu->signals.begin(), pdu->signals.end(), s) == pdu->signals.end())
						pdu->signals.push_back(s);
					if (std::find(s->ipdus.begin(), s->ipdus.end(), pdu) == s->ipdus.end())
						s->ipdus.push_back(pdu);
				};
				for (const auto& ref : entry.comipdusignalref()) {
					auto it = signalPaths.find(ref);
					if (it == signalPaths.end())
						CompileError::Raise("Com", ref + " is an unknown signal");
					carry(it->second);
				}
				for (const auto& ref : entry.comipdusignalgroupref()) {
					auto it = signalGroupPaths.find(ref);
					if (it == signalGroupPaths.end())
						CompileError::Raise("Com", ref + " is an unknown signal");
					SignalGroup* group = it->second;
					for (auto* s : group->groupSignals)
						carry(s);
					if (std::find(group->ipdus.begin(), group->ipdus.end(), pdu) == group->ipdus.end())
						group->ipdus.push_back(pdu);
					if (std::find(pdu->signalGroups.begin(), pdu->signalGroups.end(), group) == pdu->signalGroups.end())
						pdu->signalGroups.push_back(group);
				}
				try {
					auto match = ECUConfiguration::ResolveReference(entry.compduidref(), pduPattern, pduRegex);
					pdu->length = static_cast<uint16_t>(pdus[static_cast<int>(ECUConfiguration::Index(match, 1, pdus.size()))].pdulength());
				} catch (const std::exception&) {
					CompileError::Raise("Com", entry.compduidref() + " is an unknown PDU");
				}
			}

			if (!nested.empty()) {
				// Depth-first walk: a group met again while it is on the current path is a cycle.
				std::map<PduGroup*, int> marks;
				bool cycle = false;
				std::function<void(PduGroup*)> visit = [&](PduGroup* g) {
					marks[g] = 1;
					if (auto it = nested.find(g); it != nested.end())
						for (auto* inner : it->second) {
							if (marks[inner] == 0)
								visit(inner);
							if (marks[inner] == 1)
								cycle = true;
						}
					marks[g] = 2;
				};
				for (auto& [g, inner] : nested)
					if (marks[g] == 0)
						visit(g);
				if (cycle)
					CompileError::Raise("Com", "Nested I-PDU group structure is not a DAG");
				std::map<PduGroup*, std::set<IPdu*>> memo;
				std::function<std::set<IPdu*>(PduGroup*)> flatten = [&](PduGroup* g) {
					if (auto it = memo.find(g); it != memo.end())
						return it->second;
					std::set<IPdu*> all = g->ipdus;
					if (auto it = nested.find(g); it != nested.end())
						for (auto* inner : it->second)
							for (auto* p : flatten(inner))
								all.insert(p);
					return memo[g] = all;
				};
				for (auto& [g, inner] : nested)
					g->ipdus = flatten(g);
			}
		}
	}
	// The old records go after the lock is released.
	{
		std::lock_guard lock(mutex);
		std::swap(tables, fresh);
	}
}

void ComImpl::Link(const std::shared_ptr<LinkScope>& scope) {
	linkScope = scope;
	table = &scope->Ensure<ComLinkScope>();
	auto& pdur = scope->Ensure<PduRLinkScope>();
	auto& os = scope->Ensure<OsLinkScope>();
	std::lock_guard lock(mutex);
	Tables& t = *tables;
	for (auto& pdu : t.allIPdus) {
		const auto& c = pdu->config;
		if (!c.comipducallout().empty()) {
			auto entry = table->RxIpduCallout.Find(c.comipducallout());
			if (!entry || !*entry)
				LinkError::Raise("Com", c.comipducallout());
			pdu->rxCallout = entry;
		}
		if (!c.comipdutriggertransmitcallout().empty()) {
			auto entry = table->TxIpduCallout.Find(c.comipdutriggertransmitcallout());
			if (!entry || !*entry)
				LinkError::Raise("Com", c.comipdutriggertransmitcallout());
			pdu->txCallout = entry;
		}
		try {
			pdu->pduRPduId = scope->TranslatePduId("PduR", c.compduidref());
		} catch (const LinkScope::PduIdError& e) {
			// Never sent under another PDU's id.
			pdu->pduRPduId.reset();
			Core::Log(LogTag).d() << e.what();
		}
		if (c.has_comtxipdu() && !pdur.ComTransmit)
			LinkError::Raise("Com", "PduR_ComTransmit");
	}
	for (auto& s : t.allSignals) {
		if (s->IsGroupSignal())
			continue;
		const auto& c = std::get<0>(s->config);
		auto pair = [](const std::string& name, auto& first, auto& second, Notification& a, Notification& b) {
			if (name.empty())
				return;
			a = first.Find(name);
			b = second.Find(name);
			if (!a && !b)
				LinkError::Raise("Com", name);
		};
		auto single = [](const std::string& name, auto& lookup, Notification& a) {
			if (name.empty())
				return;
			a = lookup.Find(name);
			if (!a)
				LinkError::Raise("Com", name);
		};
		pair(c.comnotification(), table->CbkRxAck, table->CbkTxAck, s->rxNotification, s->txNotification);
		pair(c.comtimeoutnotification(), table->CbkRxTOut, table->CbkTxTOut, s->rxTimeoutNotification,
		     s->txTimeoutNotification);
		single(c.comerrornotification(), table->CbkTxErr, s->errorNotification);
		single(c.cominvalidnotification(), table->CbkInv, s->invalidNotification);
	}
	receiveHook = scope->FindPduHook("Com");
	if (!os.GetCounterValue)
		LinkError::Raise("Com", "Os_GetCounterValue");
	if (!os.OS_TICKS2NS_TimeSinceBootCounter)
		LinkError::Raise("Com", "OS_TICKS2NS_TimeSinceBootCounter");
}

void ComImpl::Init(const Com_ConfigType*) {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	std::lock_guard lock(mutex);
	Tx tx(*tables, now, sends);
	for (auto& pdu : tables->allIPdus) {
		try {
			if (!pdu->bufferInitialised)
				InitBuffer(*pdu);
			if (pdu->config.comipdugroupref_size() != 0 || pdu->active)
				continue;
			tx.Start(*pdu);
		} catch (const std::exception& e) {
			Core::Log(LogTag).w() << "Could not initialize Pdu " << pdu->handleId << ": " << e.what();
		}
	}
	status = COM_INIT;
}

void ComImpl::DeInit() {
	status = COM_UNINIT;
}

Com_StatusType ComImpl::GetStatus() const {
	return status;
}

void ComImpl::GetVersionInfo(Std_VersionInfoType* info) {
	if (!info)
		return;
	*info = {};
	info->moduleID = 50;
	info->sw_major_version = 1;
}

void ComImpl::Flush(std::vector<PendingTx>& sends, int64_t now) {
	if (sends.empty())
		return;
	auto& pdur = linkScope->Ensure<PduRLinkScope>();
	for (auto& send : sends) {
		PduInfoType info;
		info.SduDataPtr = send.bytes.data();
		info.SduLength = static_cast<uint16_t>(send.bytes.size());
		if (send.callout && *send.callout && !(*send.callout)(send.pduId, &info))
			continue;
		{
			std::lock_guard lock(mutex);
			if (auto* pdu = Tables::Find(tables->ipduById, send.pduId)) {
				pdu->lastTransmission = now;
				pdu->transmitted = true;
			}
		}
		if (pdur.ComTransmit(send.pduRPduId, &info) != E_OK)
			continue;
		std::lock_guard lock(mutex);
		if (auto* pdu = Tables::Find(tables->ipduById, send.pduId);
		    pdu && pdu->ClearUpdateBitOn() == pb::ComTxIPduType::ComTxIPduClearUpdateBit_Transmit)
			pdu->ClearUpdateBits();
	}
}

uint8_t ComImpl::SendSignal(uint16_t signalId, const void* data) {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	bool success;
	{
		std::lock_guard lock(mutex);
		Signal* s = Tables::Find(tables->signalById, signalId);
		if (!s) {
			Core::Log(LogTag).d() << "Com_SendSignal call with unrecognized signal ID " << signalId;
			return COM_SERVICE_NOT_AVAILABLE;
		}
		if (s->layout.type == UINT8_DYN) {
			Core::Log(LogTag).d() << "Com_SendSignal called with dynamic signal ID " << signalId;
			return COM_SERVICE_NOT_AVAILABLE;
		}
		if (!data)
			return COM_SERVICE_NOT_AVAILABLE;
		auto value = ValueFromData(s->layout, data);
		s->PreviousValue = std::move(s->Value);
		s->Value = std::move(value);
		if (s->IsGroupSignal())
			return E_OK;
		success = Tx(*tables, now, sends).UpdateSignalInPdus(*s);
	}
	Flush(sends, now);
	return success ? E_OK : COM_SERVICE_NOT_AVAILABLE;
}

uint8_t ComImpl::InvalidateSignal(uint16_t signalId) {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	bool success;
	{
		std::lock_guard lock(mutex);
		Signal* s = Tables::Find(tables->signalById, signalId);
		if (!s) {
			Core::Log(LogTag).d() << "Com_InvalidateSignal call with unrecognized signal ID " << signalId;
			return COM_SERVICE_NOT_AVAILABLE;
		}
		if (!s->hasInvalidValue) {
			Core::Log(LogTag).d() << "Invalidation of signal ID " << signalId << " but signal has no invalid value";
			return COM_SERVICE_NOT_AVAILABLE;
		}
		s->PreviousValue = std::move(s->Value);
		s->Value = s->InvalidValue;
		if (s->IsGroupSignal())
			return E_OK;
		success = Tx(*tables, now, sends).UpdateSignalInPdus(*s);
	}
	Flush(sends, now);
	return success ? E_OK : COM_SERVICE_NOT_AVAILABLE;
}

uint8_t ComImpl::SendSignalGroup(uint16_t groupId) {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	bool success;
	{
		std::lock_guard lock(mutex);
		SignalGroup* g = Tables::Find(tables->signalGroupById, groupId);
		if (!g) {
			Core::Log(LogTag).d() << "Com_SendSignalGroup call with unrecognized signal group ID " << groupId;
			return COM_SERVICE_NOT_AVAILABLE;
		}
		success = Tx(*tables, now, sends).SendSignalGroupToPdus(*g);
	}
	Flush(sends, now);
	return success ? E_OK : COM_SERVICE_NOT_AVAILABLE;
}

uint8_t ComImpl::TriggerIPDUSend(uint16_t pduId) {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	{
		std::lock_guard lock(mutex);
		IPdu* pdu = Tables::Find(tables->ipduById, pduId);
		if (!pdu || !pdu->active || !pdu->config.has_comtxipdu())
			return E_NOT_OK;
		Tx tx(*tables, now, sends);
		if (tx.HeldBack(*pdu))
			return E_NOT_OK;
		tx.TransmitNow(*pdu);
	}
	Flush(sends, now);
	return E_OK;
}

void ComImpl::SwitchIpduTxMode(uint16_t pduId, uint8_t mode) {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	std::lock_guard lock(mutex);
	if (IPdu* pdu = Tables::Find(tables->ipduById, pduId))
		Tx(*tables, now, sends).SelectTxMode(*pdu, mode != 0);
}

void ComImpl::MainFunctionTx() {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	{
		std::lock_guard lock(mutex);
		Tx(*tables, now, sends).MainFunction();
	}
	Flush(sends, now);
}

uint8_t ComImpl::TriggerTransmit(uint16_t pduId, PduInfoType* info) {
	std::lock_guard lock(mutex);
	IPdu* pdu = Tables::Find(tables->ipduById, pduId);
	if (!pdu || !info)
		return E_NOT_OK;
	const uint16_t length = pdu->pduInfo.SduLength;
	if (info->SduLength < length || (length != 0 && !info->SduDataPtr))
		return E_NOT_OK;
	if (length != 0)
		std::memcpy(info->SduDataPtr, pdu->buffer.data(), length);
	info->SduLength = length;
	if (pdu->ClearUpdateBitOn() == pb::ComTxIPduType::ComTxIPduClearUpdateBit_TriggerTransmit)
		pdu->ClearUpdateBits();
	return E_OK;
}

void ComImpl::TxConfirmation(uint16_t pduId, uint8_t) {
	std::lock_guard lock(mutex);
	IPdu* pdu = Tables::Find(tables->ipduById, pduId);
	if (pdu && pdu->ClearUpdateBitOn() == pb::ComTxIPduType::ComTxIPduClearUpdateBit_Confirmation)
		pdu->ClearUpdateBits();
}

void ComImpl::IpduGroupStart(uint16_t groupId, bool initialize) {
	ControlIpduGroups({{groupId, true}}, initialize);
}

void ComImpl::IpduGroupStop(uint16_t groupId) {
	ControlIpduGroups({{groupId, false}}, false);
}

void ComImpl::ControlIpduGroups(const std::map<uint16_t, bool>& groups, bool initialize) {
	const int64_t now = Now();
	std::vector<PendingTx> sends;
	std::lock_guard lock(mutex);
	std::set<IPdu*> start, stop;
	for (auto [id, on] : groups) {
		PduGroup* g = Tables::Find(tables->pduGroupById, id);
		if (!g)
			continue;
		g->state = on;
		for (auto* pdu : g->ipdus) {
			if (on) {
				start.insert(pdu);
				stop.erase(pdu);
			} else if (!start.count(pdu)) {
				stop.insert(pdu);
			}
		}
	}
	Tx tx(*tables, now, sends);
	for (auto* pdu : start) {
		try {
			if (initialize && !pdu->bufferInitialised)
				InitBuffer(*pdu);
			if (!pdu->active)
				tx.Start(*pdu);
		} catch (const std::exception& e) {
			Core::Log(LogTag).w() << "Could not initialize Pdu " << pdu->handleId << ": " << e.what();
		}
	}
	for (auto* pdu : stop)
		pdu->active = false;
}

void ComImpl::RxIndication(uint16_t pduId, const PduInfoType* info) {
	Notes notes;
	{
		std::unique_lock lock(mutex);
		IPdu* pdu = Tables::Find(tables->ipduById, pduId);
		if (!pdu) {
			Core::Log(LogTag).d() << "Com_RxIndication call with unrecognized PDU ID " << pduId;
			return;
		}
		if (!pdu->active || !info)
			return;
		if (receiveHook || pdu->rxCallout) {
			// The receive hook and the callout are called without the lock.
			auto hook = receiveHook;
			auto callout = pdu->rxCallout;
			const uint16_t configured = pdu->length;
			lock.unlock();
			auto* mutableInfo = const_cast<PduInfoType*>(info);
			if (hook) {
				if (configured != 0 && configured < info->SduLength)
					mutableInfo->SduLength = configured;
				bool accepted = true;
				hook->ForEachNative([&](const auto& handler) {
					try {
						if (!handler(pduId, mutableInfo))
							accepted = false;
					} catch (const std::exception& e) {
						Core::Log("Callback").e() << "Callback failed: " << e.what();
					}
				});
				if (!accepted)
					return;
			}
			if (callout && *callout && !(*callout)(pduId, info))
				return;
			lock.lock();
			pdu = Tables::Find(tables->ipduById, pduId);
			if (!pdu)
				return;
		}
		Tables& t = *tables;
		const uint16_t length = info->SduDataPtr ? info->SduLength : 0;
		if (pdu->Deferred()) {
			auto& queue = t.deferredRxPdus;
			DeferredRxPdu* entry = nullptr;
			if (queue.size() < DeferredQueueLimit && t.deferredBytes + length <= DeferredBytesLimit) {
				pdu->lastDeferred = queue.size();
				entry = &queue.emplace_back();
			} else {
				if (!t.overflowLogged) {
					t.overflowLogged = true;
					Core::Log(LogTag).w() << "Deferred reception queue full (" << queue.size() << " I-PDUs, "
					                      << t.deferredBytes
					                      << " bytes): keeping the latest reception per I-PDU until the next "
					                         "Com_MainFunctionRx";
				}
				if (pdu->lastDeferred == SIZE_MAX)
					return;
				entry = &queue[pdu->lastDeferred];
				if (t.deferredBytes - entry->Size() + length > DeferredBytesLimit)
					return;
				t.deferredBytes -= entry->Size();
			}
			t.deferredBytes += length;
			entry->pdu = pdu;
			entry->pduInfo = *info;
			entry->Assign(info->SduDataPtr, length);
			entry->pduInfo.SduDataPtr = nullptr;
			entry->pduInfo.SduLength = length;
			return;
		}
		notes.signals.reserve(pdu->signals.size());
		ProcessRxPdu(*pdu, info->SduDataPtr, length, const_cast<PduInfoType*>(info), notes);
	}
	Raise(notes);
}

void ComImpl::MainFunctionRx() {
	Notes notes;
	{
		std::lock_guard lock(mutex);
		Tables& t = *tables;
		// The queued copies live on in the notes until every notification has been raised.
		notes.keep = std::move(t.deferredRxPdus);
		t.deferredRxPdus.clear();
		// Room for as many receptions as the last period brought (at most the queue's limit).
		t.deferredRxPdus.reserve(notes.keep.size());
		t.overflowLogged = false;
		t.deferredBytes = 0;
		std::size_t signals = 0;
		for (auto& entry : notes.keep) {
			entry.pdu->lastDeferred = SIZE_MAX;
			signals += entry.pdu->signals.size();
		}
		notes.signals.reserve(signals);
		for (auto& entry : notes.keep) {
			entry.pduInfo.SduDataPtr = entry.Data();
			ProcessRxPdu(*entry.pdu, entry.Data(), entry.Size(), &entry.pduInfo, notes);
		}
	}
	Raise(notes);
}

void ComImpl::Raise(Notes& notes) {
	if (notes.groups.empty() && notes.signals.empty())
		return;
	for (auto& n : notes.groups)
		table->SignalGroupReceived(n.groupId, true, n.pduId, n.pdu, n.signalIds);
	for (auto& n : notes.signals) {
		table->SignalReceived(n.signalId, n.value.Data(), n.value.Size(), n.valid, n.pduId, n.pdu);
		if (n.notification)
			(*n.notification)();
	}
}

uint8_t ComImpl::ReceiveSignal(uint16_t signalId, void* data) {
	std::lock_guard lock(mutex);
	Signal* s = Tables::Find(tables->signalById, signalId);
	if (!s) {
		Core::Log(LogTag).d() << "Com_ReceiveSignal call with unrecognized signal ID " << signalId;
		return COM_SERVICE_NOT_AVAILABLE;
	}
	auto bytes = BytesOf(s->Value);
	if (bytes.size != 0 && data)
		std::memcpy(data, bytes.data, bytes.size);
	return E_OK;
}

uint8_t ComImpl::ReceiveSignalGroup(uint16_t groupId) {
	std::lock_guard lock(mutex);
	SignalGroup* g = Tables::Find(tables->signalGroupById, groupId);
	if (!g) {
		Core::Log(LogTag).d() << "Com_ReceiveSignalGroup call with unrecognized signal group ID " << groupId;
		return COM_SERVICE_NOT_AVAILABLE;
	}
	for (auto* s : g->groupSignals)
		s->Value = s->PduValue;
	return E_OK;
}

BSWFactory BSWFactories::Com() {
	return {[](const std::shared_ptr<ECUConfiguration>& config, uint8_t) -> std::shared_ptr<BSW> {
		        return AUTOSAR::Classic::Com::New(config);
	        },
	        [](const BSW& module) { return dynamic_cast<const ComImpl*>(&module) != nullptr; }};
}

} // namespace AUTOSAR::Classic
