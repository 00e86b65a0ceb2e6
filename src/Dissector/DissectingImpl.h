#pragma once

#include "Dissector/Dissecting.h"
#include "Dissector/Engine.h"
#include "Dissector/FieldQuery.h"

#include <boost/container/small_vector.hpp>

#include <array>
#include <memory>
#include <vector>

namespace Dissector {

class EngineImpl;
class HookTable;

// The run proper. Besides the data, position, instances and states it keeps the engine's hook
// table it last read (read again when the engine publishes a new one). Tables only grow, so
// the table held keeps every protocol handed out alive while it dissects, even when the engine
// goes meanwhile. It also keeps the protocols in progress, which it refuses to hand out again
// and whose number it bounds.
class DissectingImpl final : public Dissecting {
public:
	DissectingImpl(const std::shared_ptr<Engine>& engine, Core::BytesView data,
	               std::vector<std::shared_ptr<Frames::Frame>> frames);
	~DissectingImpl() override;

	void AddProtocolInstance(const std::shared_ptr<ProtocolInstance>& protocolInstance) override;
	Core::Numeric CurrentBit() const override { return currentBit; }
	void SetCurrentBit(const Core::Numeric& bit) override;
	void AdvanceCurrentBit(const Core::Numeric& amount) override;
	bool CheckSpaceLeft(const Core::Numeric& more) const override;
	Core::BytesView CurrentData() const override { return data; }
	std::optional<Core::Numeric> GetRangeValue(uint64_t bit_start, uint64_t bit_end, bool is_big_endian) const override;
	void AddHook(const std::shared_ptr<Hook>& hook) override;
	void RemoveHook(const std::shared_ptr<Hook>& hook) override;
	std::optional<Core::Numeric> GetFieldValue(const Tag& tag) const override;
	std::optional<Core::Numeric> GetFieldSize(const Tag& tag) const override;
	std::optional<Core::Numeric> GetFieldStart(const Tag& tag) const override;
	std::optional<Core::Numeric> GetFieldEnd(const Tag& tag) const override;
	std::shared_ptr<const FieldInstance> GetFieldInstance(const Tag& field) const override;
	const std::vector<std::shared_ptr<Frames::Frame>>& GetFrames() const override { return frames; }
	Protocol* GetHijackingProtocol(const Tag& hijackLocation) override;
	void SetMessageState(const void* protocol, std::unique_ptr<State> state) override;
	State* GetMessageState(const void* protocol) const override;
	std::vector<std::shared_ptr<ProtocolInstance>>& TakeProtocolInstances() override;
	void ProtocolDone(const Protocol* protocol) override;

	// The bits of a range of bytes, shared by runs and views.
	static std::optional<Core::Numeric> ReadRange(const Core::BytesView& data, uint64_t bit_start, uint64_t bit_end,
	                                              bool is_big_endian);
	// More than `more` bits between position and the end of data.
	static bool SpaceLeft(const Core::BytesView& data, const Core::Numeric& position, const Core::Numeric& more);

private:
	std::optional<Core::Numeric> Query(const Tag& tag, FieldQuery query) const;

	std::weak_ptr<EngineImpl> engine;
	Core::Numeric currentBit{int32_t{0}};
	Core::BytesView data;
	std::vector<std::shared_ptr<Frames::Frame>> frames;
	std::vector<std::shared_ptr<ProtocolInstance>> instances;
	// The instances again, weakly, for lookups after the message has taken them. The first few
	// live inside the run, so a frame's usual two or three instances cost no allocation here.
	class WeakInstances {
	public:
		void push_back(const std::shared_ptr<ProtocolInstance>& instance) {
			if (count < inlined.size())
				inlined[count] = instance;
			else
				overflow.push_back(instance);
			++count;
		}
		size_t size() const { return count; }
		const std::weak_ptr<ProtocolInstance>& operator[](size_t i) const {
			return i < inlined.size() ? inlined[i] : overflow[i - inlined.size()];
		}

	private:
		std::array<std::weak_ptr<ProtocolInstance>, 4> inlined;
		std::vector<std::weak_ptr<ProtocolInstance>> overflow;
		size_t count = 0;
	};
	WeakInstances lookup;
	// Few per run (one per protocol and looping sector): searched in order, kept inside the run.
	boost::container::small_vector<std::pair<const void*, std::unique_ptr<State>>, 8> states;

	std::shared_ptr<const HookTable> table;
	uint64_t tableVersion = 0;
	// The protocols handed out and not done yet.
	std::array<const Protocol*, MaxChainDepth> inProgress{};
	size_t inProgressCount = 0;
	bool reentryLogged = false;
	bool depthLogged = false;
};

} // namespace Dissector
