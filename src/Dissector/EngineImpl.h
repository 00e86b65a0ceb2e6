#pragma once

#include "Dissector/Engine.h"
#include "Dissector/HookTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Dissector {

class EngineImpl final : public Engine {
public:
	// An engine with the two default hooks.
	EngineImpl();
	~EngineImpl() override;

	void AddHook(const std::shared_ptr<Hook>& hook) override;
	bool RemoveHook(const std::shared_ptr<Hook>& hook) override;
	std::shared_ptr<Protocol> GetProtocol(const std::shared_ptr<Tag>& tag) override;
	std::shared_ptr<Message> DissectFrame(const std::shared_ptr<Frames::Frame>& frame) override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	// The published table; it never changes, a change publishes a new one. Each thread keeps a
	// weak reference to the table it last read, so reading an unchanged table takes no lock.
	std::shared_ptr<const HookTable> Table() const;
	// Counts publications, so a run can tell whether its table is still the current one
	// without loading it.
	uint64_t TableVersion() const { return version.load(std::memory_order_acquire); }

	// The entry location of every dissection, "dissecting.main".
	static const std::shared_ptr<Tag>& EntryTag();

private:
	template <class Change>
	void Publish(Change&& change);

	const uint64_t id;              // tells engines apart in the threads' table caches
	std::mutex writers;             // serialises changes
	mutable std::mutex tableMutex;  // guards the table pointer (not the table, which is immutable)
	std::shared_ptr<const HookTable> table;
	std::atomic<uint64_t> version{0};
};

// The engine's two default hooks: the message protocol at "dissecting.main", the CAN protocol
// at "frame.payload" for CAN frames.
void AddDefaultHooks(HookTable& table);

} // namespace Dissector
