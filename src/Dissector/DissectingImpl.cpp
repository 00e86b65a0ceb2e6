#include "Dissector/DissectingImpl.h"

#include "Core/Logger.h"
#include "Dissector/EngineImpl.h"
#include "Dissector/Field.h"
#include "Dissector/FieldQuery.h"
#include "Dissector/HookTable.h"
#include "Frames/Frame.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Dissector {

const std::type_info& Dissecting::GetTypeInfo() const {
	return typeid(Dissecting);
}

std::shared_ptr<Dissecting> Dissecting::New(const std::shared_ptr<Engine>& engine,
                                            const std::shared_ptr<Frames::Frame>& frame) {
	Core::BytesView data = frame ? frame->Data() : Core::BytesView();
	return std::make_shared<DissectingImpl>(engine, std::move(data), std::vector<std::shared_ptr<Frames::Frame>>{frame});
}

std::shared_ptr<Dissecting> Dissecting::New(const std::shared_ptr<Engine>& engine, const Core::BytesView& data) {
	return std::make_shared<DissectingImpl>(engine, data, std::vector<std::shared_ptr<Frames::Frame>>{});
}

void HandOver(const std::shared_ptr<Dissecting>& run, const Tag& location) {
	Protocol* next = run->GetHijackingProtocol(location);
	if (!next)
		return;
	struct Done {
		Dissecting& run;
		Protocol* protocol;
		~Done() { run.ProtocolDone(protocol); }
	} done{*run, next};
	next->Dissect(run);
}

DissectingImpl::DissectingImpl(const std::shared_ptr<Engine>& engineIn, Core::BytesView dataIn,
                               std::vector<std::shared_ptr<Frames::Frame>> framesIn)
    : data(std::move(dataIn)), frames(std::move(framesIn)) {
	if (auto impl = std::dynamic_pointer_cast<EngineImpl>(engineIn))
		engine = impl;
	instances.reserve(4);
}

DissectingImpl::~DissectingImpl() = default;

void DissectingImpl::AddProtocolInstance(const std::shared_ptr<ProtocolInstance>& protocolInstance) {
	instances.push_back(protocolInstance);
	lookup.push_back(protocolInstance);
}

void DissectingImpl::SetCurrentBit(const Core::Numeric& bit) {
	currentBit = Core::Numeric(bit.To<uint64_t>());
}

void DissectingImpl::AdvanceCurrentBit(const Core::Numeric& amount) {
	Core::Numeric checked(amount.To<uint64_t>());
	currentBit += checked;
}

bool DissectingImpl::SpaceLeft(const Core::BytesView& data, const Core::Numeric& position, const Core::Numeric& more) {
	Core::Numeric total(static_cast<uint64_t>(data.size()) * 8u);
	if (position >= total)
		return false;
	return total - position > more;
}

bool DissectingImpl::CheckSpaceLeft(const Core::Numeric& more) const {
	return SpaceLeft(data, currentBit, more);
}

std::optional<Core::Numeric> DissectingImpl::ReadRange(const Core::BytesView& data, uint64_t bit_start, uint64_t bit_end,
                                                       bool is_big_endian) {
	const uint64_t lo = std::min(bit_start, bit_end);
	const uint64_t hi = std::max(bit_start, bit_end);
	const uint64_t width = hi - lo;
	// Bytes the range reaches into, rounded up without overflowing near 2^64.
	const uint64_t needed = hi / 8 + (hi % 8 != 0 ? 1 : 0);
	if (data.size() < needed)
		return std::nullopt;
	if (width == 0)
		return Core::Numeric(uint64_t{0});
	const uint8_t* bytes = data.data();
	if (width <= 64) {
		const uint64_t first = lo / 8;
		const uint64_t last = (hi - 1) / 8; // at most nine bytes
		const uint64_t shift = lo % 8;
		uint64_t result;
		if (last - first < 8 && first + 8 <= data.size()) {
			// One unaligned 64-bit load holds the whole range.
			static_assert(std::endian::native == std::endian::little);
			uint64_t word;
			std::memcpy(&word, bytes + first, sizeof(word));
			if (is_big_endian)
				result = (__builtin_bswap64(word) << shift) >> (64 - width);
			else
				result = word >> shift;
		} else {
			unsigned __int128 acc = 0;
			if (is_big_endian) {
				for (uint64_t i = first; i <= last; ++i)
					acc = (acc << 8) | bytes[i];
				result = static_cast<uint64_t>(acc >> ((last + 1) * 8 - hi));
			} else {
				for (uint64_t i = last + 1; i-- > first;)
					acc = (acc << 8) | bytes[i];
				result = static_cast<uint64_t>(acc >> shift);
			}
		}
		if (width < 64)
			result &= (uint64_t{1} << width) - 1;
		return Core::Numeric(result);
	}
	if (is_big_endian && lo % 8 == 0 && width % 8 == 0)
		return Core::Numeric(Core::Bignum(bytes + lo / 8, static_cast<size_t>(width / 8), false));
	return std::nullopt;
}

std::optional<Core::Numeric> DissectingImpl::GetRangeValue(uint64_t bit_start, uint64_t bit_end,
                                                           bool is_big_endian) const {
	return ReadRange(data, bit_start, bit_end, is_big_endian);
}

void DissectingImpl::AddHook(const std::shared_ptr<Hook>& hook) {
	if (auto locked = engine.lock())
		locked->AddHook(hook);
}

void DissectingImpl::RemoveHook(const std::shared_ptr<Hook>& hook) {
	if (auto locked = engine.lock())
		locked->RemoveHook(hook);
}

std::optional<Core::Numeric> DissectingImpl::Query(const Tag& tag, FieldQuery query) const {
	// While the run holds its instances it reads them directly; afterwards through the weak list.
	if (!instances.empty())
		return AskNewestFirst(instances, tag, query);
	for (size_t i = lookup.size(); i-- > 0;) {
		auto instance = lookup[i].lock();
		if (!instance)
			continue;
		bool stop = false;
		auto answer = AskInstance(*instance, tag, query, stop);
		if (stop || answer)
			return answer;
	}
	return std::nullopt;
}

std::optional<Core::Numeric> DissectingImpl::GetFieldValue(const Tag& tag) const {
	return Query(tag, FieldQuery::Value);
}

std::optional<Core::Numeric> DissectingImpl::GetFieldSize(const Tag& tag) const {
	return Query(tag, FieldQuery::Size);
}

std::optional<Core::Numeric> DissectingImpl::GetFieldStart(const Tag& tag) const {
	return Query(tag, FieldQuery::Start);
}

std::optional<Core::Numeric> DissectingImpl::GetFieldEnd(const Tag& tag) const {
	return Query(tag, FieldQuery::End);
}

std::shared_ptr<const FieldInstance> DissectingImpl::GetFieldInstance(const Tag& field) const {
	for (size_t i = lookup.size(); i-- > 0;) {
		auto instance = lookup[i].lock();
		if (!instance)
			continue;
		const Field* own = instance->FieldRef();
		if (own && own->TagRef() && Tag::Equal(*own->TagRef(), field))
			return instance;
		if (auto child = instance->GetChild(field))
			return child;
	}
	return nullptr;
}

Protocol* DissectingImpl::GetHijackingProtocol(const Tag& hijackLocation) {
	auto locked = engine.lock();
	if (!locked)
		return nullptr;
	const uint64_t current = locked->TableVersion();
	if (!table || current != tableVersion) {
		table = locked->Table();
		tableVersion = current;
	}
	Protocol* next = table->GetHijackingProtocol(hijackLocation, *this);
	if (!next)
		return nullptr;
	const auto active = inProgress.begin() + static_cast<ptrdiff_t>(inProgressCount);
	if (std::find(inProgress.begin(), active, next) != active) {
		if (!reentryLogged) {
			reentryLogged = true;
			Core::Log("Dissector").w() << "Protocol " << next->TagRef()->String() << " hooked at "
			                           << hijackLocation.String()
			                           << " is already dissecting this frame; the chain stops here";
		}
		return nullptr;
	}
	if (inProgressCount >= MaxChainDepth) {
		if (!depthLogged) {
			depthLogged = true;
			Core::Log("Dissector").w() << "More than " << MaxChainDepth << " protocols in one frame; the chain stops at "
			                           << hijackLocation.String();
		}
		return nullptr;
	}
	inProgress[inProgressCount++] = next;
	return next;
}

void DissectingImpl::ProtocolDone(const Protocol* protocol) {
	for (size_t i = inProgressCount; i-- > 0;) {
		if (inProgress[i] == protocol) {
			std::copy(inProgress.begin() + static_cast<ptrdiff_t>(i + 1),
			          inProgress.begin() + static_cast<ptrdiff_t>(inProgressCount),
			          inProgress.begin() + static_cast<ptrdiff_t>(i));
			--inProgressCount;
			return;
		}
	}
}

void DissectingImpl::SetMessageState(const void* protocol, std::unique_ptr<State> state) {
	for (auto& [key, held] : states) {
		if (key == protocol) {
			// The old state goes after the new one is in place, as a map assignment does.
			std::swap(held, state);
			return;
		}
	}
	states.emplace_back(protocol, std::move(state));
}

State* DissectingImpl::GetMessageState(const void* protocol) const {
	for (const auto& [key, held] : states)
		if (key == protocol)
			return held.get();
	return nullptr;
}

std::vector<std::shared_ptr<ProtocolInstance>>& DissectingImpl::TakeProtocolInstances() {
	engine.reset();
	states.clear();
	table.reset();
	return instances;
}

} // namespace Dissector
