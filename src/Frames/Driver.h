#pragma once

#include "Core/Callback.h"
#include "Core/Object.h"

#include <cstdint>
#include <memory>
#include <typeinfo>

namespace Frames {

class DriverIdentifier;
class NetworkEvent;

// Represents the functional basis for a communication driver interface: the driver of one
// network of a frame source, held in shared ownership; a source owns one driver per network.
// The driver raises OnEvent for every event it receives or produces (frames, confirmations of
// its transmissions, error counts), on a thread of its own choosing; a controller attaches
// there. SubmitEvent may be called from any thread.
class Driver : public Core::Object {
public:
	// The answer of SubmitEvent.
	enum class IngressResult : int32_t {
		Nop = 0,        // the driver took no action
		Requested = 1,  // accepted and queued; the outcome follows as a confirmation
		Successful = 2, // transmitted during the call
		Failed = 3,     // the transmission failed
	};
	using EventCallback = Core::Callback<void(const std::shared_ptr<NetworkEvent>&)>;

	const std::type_info& GetTypeInfo() const override { return typeid(Driver); }
	const void* GetMostDerived() const override { return this; }

	EventCallback& OnEvent() noexcept { return onEvent; }
	const EventCallback& OnEvent() const noexcept { return onEvent; }

	// The identifier stored in the driver when it was made.
	virtual std::shared_ptr<DriverIdentifier> Identifier() const = 0;
	// Asks the driver to transmit or otherwise act on the event.
	virtual IngressResult SubmitEvent(const std::shared_ptr<NetworkEvent>& event) = 0;
	// The network's bit rate in bits per second.
	virtual uint64_t BaudRate() const = 0;

private:
	EventCallback onEvent;
};

} // namespace Frames
