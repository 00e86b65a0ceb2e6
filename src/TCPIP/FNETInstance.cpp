#include "TCPIP/FNETInstance.h"

#include "Core/EnvironmentProvider.h"
#include "Core/Event.h"
#include "Core/Logger.h"
#include "TCPIP/InterfaceImpl.h"
#include "TCPIP/NetworkImpl.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace TCPIP {

namespace {

// The instance whose sends the calling thread defers (DeferredSend), or null.
thread_local const FNETInstance* deferring = nullptr;

} // namespace

// The context comes first, so a hook finds the record from the context it is given.
struct FNETInstance::Host {
	FNETStack context;
	FNETInstance* owner;
};

struct HostHooks {
	static FNETInstance& Owner(FNETStack* context) noexcept {
		static_assert(std::is_standard_layout_v<FNETInstance::Host>);
		static_assert(offsetof(FNETInstance::Host, context) == 0);
		return *reinterpret_cast<FNETInstance::Host*>(context)->owner;
	}

	static int MutexCreate(FNETStack*, void** slot, const void*) noexcept {
		if (slot == nullptr)
			return -1;
		try {
			*slot = new std::recursive_mutex;
			return 0;
		} catch (...) {
			return -1;
		}
	}
	static void MutexDestroy(FNETStack*, void** slot) noexcept {
		if (slot != nullptr) {
			delete static_cast<std::recursive_mutex*>(*slot);
			*slot = nullptr;
		}
	}
	// A thread that has to wait gives up the interpreter meanwhile.
	static void MutexLock(FNETStack*, void** slot) noexcept {
		if (slot == nullptr || *slot == nullptr)
			return;
		auto* mutex = static_cast<std::recursive_mutex*>(*slot);
		try {
			if (!mutex->try_lock()) {
				Core::BlockingSection blocking;
				mutex->lock();
			}
		} catch (...) {
		}
	}
	// Releasing the outermost hold of the stack lock sends what the stack queued meanwhile.
	static void MutexUnlock(FNETStack* context, void** slot) noexcept {
		if (slot == nullptr || *slot == nullptr)
			return;
		// The stack lowers its depth before it calls the hook, with the lock still held.
		const bool outermost = slot == &context->stackMutex && context->lockDepth == 0;
		static_cast<std::recursive_mutex*>(*slot)->unlock();
		if (!outermost)
			return;
		FNETInstance& owner = Owner(context);
		if (deferring != &owner && !owner.closing.load(std::memory_order_acquire))
			owner.Drain();
	}

	// Scheduler time in milliseconds; 0 without a network, without a scheduler or on error.
	static uint32_t NowMilliseconds(FNETStack* context) noexcept {
		try {
			if (auto network = Owner(context).network.lock())
				return static_cast<uint32_t>(static_cast<uint64_t>(network->TimeSinceStart().count()) / 1000000u);
		} catch (...) {
		}
		return 0;
	}
	// Returns at once: nothing that runs stack code may wait on the scheduler.
	static void DelayMilliseconds(uint32_t) noexcept {}

	static void SignalActivity(FNETStack* context) {
		if (auto network = Owner(context).network.lock())
			network->GetActivityEvent().Set();
	}

	static constexpr FNETStack::HostHooks mutexHooks{MutexCreate, MutexDestroy, MutexLock, MutexUnlock};
	static constexpr FNETStack::TimeHooks timeHooks{NowMilliseconds, DelayMilliseconds};
};

FNETInstance::FNETInstance(const std::shared_ptr<NetworkImpl>& network) : FNETInstance(network, UINT64_MAX) {}

FNETInstance::FNETInstance(const std::shared_ptr<NetworkImpl>& network, uint64_t heapLimit)
    : host(new Host()), network(network) {
	host->owner = this;
	const FNETStack::InitParams params{nullptr, heapLimit, &HostHooks::mutexHooks, &HostHooks::timeHooks};
	if (FNETStack::Init(&params, &host->context) != 0)
		throw std::runtime_error("Error initalizing TCP/IP network");
	FNETStack::SetSocketEventHandler(&host->context, HostHooks::SignalActivity);
}

FNETInstance::~FNETInstance() {
	closing.store(true, std::memory_order_release);
	FNETStack::Release(&host->context);
	std::lock_guard lock(outboxMutex);
	outbox.clear();
}

FNETStack* FNETInstance::GetContext() noexcept { return &host->context; }

void FNETInstance::Enqueue(Outgoing outgoing) {
	if (closing.load(std::memory_order_acquire))
		return;
	std::lock_guard lock(outboxMutex);
	if (outbox.size() >= OutboxLimit) {
		if (!overflowLogged) {
			overflowLogged = true;
			Core::Log("TCPIP").w() << "Outgoing frames are not being sent; dropping frames beyond " << OutboxLimit;
		}
		return;
	}
	outbox.push_back(std::move(outgoing));
}

void FNETInstance::Drain() {
	// A dying instance (no shared owner left) sends nothing.
	auto self = weak_from_this().lock();
	if (!self)
		return;
	{
		std::lock_guard lock(outboxMutex);
		if (draining)
			return;
		draining = true;
	}
	for (;;) {
		Outgoing next;
		{
			std::lock_guard lock(outboxMutex);
			if (outbox.empty() || closing.load(std::memory_order_acquire)) {
				draining = false;
				overflowLogged = false;
				return;
			}
			next = std::move(outbox.front());
			outbox.pop_front();
		}
		try {
			InterfaceImpl::SendFrame(next);
		} catch (const std::exception& e) {
			Core::Log("TCPIP").w() << "Sending a frame failed: " << e.what();
		} catch (...) {
			Core::Log("TCPIP").w() << "Sending a frame failed";
		}
	}
}

FNETInstance::DeferredSend::DeferredSend(std::shared_ptr<FNETInstance> instance) noexcept
    : instance(std::move(instance)), previous(deferring) {
	if (this->instance)
		deferring = this->instance.get();
}

FNETInstance::DeferredSend::~DeferredSend() {
	deferring = previous;
	if (instance && previous != instance.get())
		instance->Drain();
}

} // namespace TCPIP
