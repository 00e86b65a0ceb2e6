#pragma once
// The host side of one context of the embedded TCP/IP stack: one per simulated network, shared
// by the network's interfaces and sockets. It creates and releases the context and gives the
// stack its operating-system layer: a recursive mutex, the network's scheduler time as the
// clock, a delay that returns at once (stack code runs on the scheduler's main loop and on
// callers' threads, none of which may wait on the scheduler) and a socket-event hook that sets
// the network's activity event. The hooks find the instance from the context (the context is
// the first member of the record the instance allocates) and the network through a weak
// reference, so a context that outlives its network reads time 0 and signals nothing.
//
// Frames the stack sends never leave while a lock is held. An interface's output hook, which
// runs inside the stack lock, queues each frame in the instance's outbox (first in, first
// out); the thread that releases the outermost hold of the stack lock then drains the outbox
// and hands every frame to its interface with no stack, interface or network lock held. A
// caller that holds a lock of its own around its stack calls (an interface's mutex, the
// network's poll lock) keeps a DeferredSend alive across them, so the draining happens when it
// has let go of that lock. One thread drains at a time: a thread that finds the outbox being
// drained leaves its frames to that thread, which sends them in order.
//
// Any thread may call the instance; the stack serialises its own work.

#include "TCPIP/FNETStack/FNETStack.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace Communication {
class EthernetConnector;
}

namespace TCPIP {

class Frame;
class InterfaceImpl;
class NetworkImpl;

class FNETInstance : public std::enable_shared_from_this<FNETInstance> {
public:
	// Initialises a new context for the network; std::runtime_error "Error initalizing TCP/IP
	// network" when the stack refuses it.
	explicit FNETInstance(const std::shared_ptr<NetworkImpl>& network);
	// The same with the stack's heap bounded to that many bytes (0 is refused).
	FNETInstance(const std::shared_ptr<NetworkImpl>& network, uint64_t heapLimit);
	~FNETInstance();
	FNETInstance(const FNETInstance&) = delete;
	FNETInstance& operator=(const FNETInstance&) = delete;

	FNETStack* GetContext() noexcept;

	// A frame on its way out of one interface.
	struct Outgoing {
		std::weak_ptr<InterfaceImpl> interface;
		std::shared_ptr<Communication::EthernetConnector> connector;
		std::shared_ptr<Frame> frame;
	};
	// Most frames the outbox holds; further ones are dropped (logged once per overflow).
	static constexpr std::size_t OutboxLimit = 4096;

	// Queues a frame (called inside the stack lock).
	void Enqueue(Outgoing outgoing);
	// Sends the queued frames, unless another thread is doing so.
	void Drain();

	// While alive on a thread, releasing the stack lock on that thread leaves the outbox alone;
	// when the outermost one ends, it drains. Lives on the stack of one thread.
	class DeferredSend {
	public:
		explicit DeferredSend(std::shared_ptr<FNETInstance> instance) noexcept;
		~DeferredSend();
		DeferredSend(const DeferredSend&) = delete;
		DeferredSend& operator=(const DeferredSend&) = delete;

	private:
		std::shared_ptr<FNETInstance> instance;
		const FNETInstance* previous;
	};

private:
	struct Host;
	friend struct HostHooks;

	std::unique_ptr<Host> host;
	const std::weak_ptr<NetworkImpl> network;
	std::atomic<bool> closing{false};
	std::mutex outboxMutex;
	std::deque<Outgoing> outbox;
	bool draining = false;
	bool overflowLogged = false;
};

} // namespace TCPIP
