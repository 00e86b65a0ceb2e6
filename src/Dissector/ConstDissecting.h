#pragma once

#include "Dissector/Dissecting.h"

namespace Dissector {

// A read-only view of a run from a position of its own, for reading values as if the run
// stood elsewhere. Reads go to the run (through its virtual operations, so a view over a view
// reaches the real run); changes of the run (instances, hooks, states, hand-over) are ignored.
// Lives on its creator's stack; the run must outlive it. One thread at a time.
class ConstDissecting final : public Dissecting {
public:
	ConstDissecting(Core::Numeric bit, Dissecting& run) : currentBit(std::move(bit)), run(run) {}

	void AddProtocolInstance(const std::shared_ptr<ProtocolInstance>&) override {}
	Core::Numeric CurrentBit() const override { return currentBit; }
	// Taken as given, without the run's conversion.
	void SetCurrentBit(const Core::Numeric& bit) override { currentBit = bit; }
	void AdvanceCurrentBit(const Core::Numeric& amount) override { currentBit += amount; }
	bool CheckSpaceLeft(const Core::Numeric& more) const override;
	Core::BytesView CurrentData() const override { return run.CurrentData(); }
	std::optional<Core::Numeric> GetRangeValue(uint64_t bit_start, uint64_t bit_end, bool is_big_endian) const override {
		return run.GetRangeValue(bit_start, bit_end, is_big_endian);
	}
	void AddHook(const std::shared_ptr<Hook>&) override {}
	void RemoveHook(const std::shared_ptr<Hook>&) override {}
	std::optional<Core::Numeric> GetFieldValue(const Tag& tag) const override { return run.GetFieldValue(tag); }
	std::optional<Core::Numeric> GetFieldSize(const Tag& tag) const override { return run.GetFieldSize(tag); }
	std::optional<Core::Numeric> GetFieldStart(const Tag& tag) const override { return run.GetFieldStart(tag); }
	std::optional<Core::Numeric> GetFieldEnd(const Tag& tag) const override { return run.GetFieldEnd(tag); }
	std::shared_ptr<const FieldInstance> GetFieldInstance(const Tag& field) const override {
		return run.GetFieldInstance(field);
	}
	const std::vector<std::shared_ptr<Frames::Frame>>& GetFrames() const override { return run.GetFrames(); }
	Protocol* GetHijackingProtocol(const Tag&) override { return nullptr; }
	void SetMessageState(const void*, std::unique_ptr<State>) override {}
	State* GetMessageState(const void* protocol) const override { return run.GetMessageState(protocol); }
	// A process-wide empty list; the run keeps its instances.
	std::vector<std::shared_ptr<ProtocolInstance>>& TakeProtocolInstances() override;

private:
	Core::Numeric currentBit;
	Dissecting& run;
};

} // namespace Dissector
