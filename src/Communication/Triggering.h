#pragma once

#include "Core/Callback.h"
#include "Core/ObjectLevels.h"
#include "Core/ResolverObject.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace morvadelle::tarqo::rpc::Communication {
class ISignalTriggering;
class PDUTriggering;
} // namespace morvadelle::tarqo::rpc::Communication

namespace Communication {

class Connector;
class ConnectorPort;
class Frame;
class ISignal;
class ISignalGroup;
class ISignalPort;
class ISignalTriggering;
class PDU;
class PDUTriggering;
class Stack;

// The base of every triggering: something a channel carries (a frame, a PDU, a signal) and the
// ports through which ECUs take part in it. An ECU whose connector lists one of the ports hands
// the port to the triggering, which configures the ECU's stack for it.
class Triggering : public Core::ResolverObject {
public:
	// Make a Port for this Triggering, setting the direction as specified and leaving the rest of
	// the configuration empty. The object will not be initialized as returned, nor will it be
	// linked anywhere.
	virtual std::shared_ptr<ConnectorPort> MakePort(int32_t direction) = 0;
	// Adds the port by reference in the configuration when permanent, else in memory only. The
	// Port will not be owned by the Triggering.
	virtual void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) = 0;
	// The configured ports, then the in-memory ones.
	virtual std::vector<std::shared_ptr<ConnectorPort>> Ports() = 0;
	// Configures the stack of an ECU that takes part through the port on the connector; may
	// throw a standard exception.
	virtual void ConfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                            const std::weak_ptr<Connector>& connector) = 0;
	virtual void UnconfigureStack(const std::shared_ptr<Stack>& stack, const std::shared_ptr<ConnectorPort>& port,
	                              const std::weak_ptr<Connector>& connector) = 0;

	// Called when the Ports on this Triggering have changed. It is not guaranteed that this will
	// only be called if a Port has been added/removed.
	Core::Callback<void()> OnPortsChanged;
};

// The triggering of a frame on a channel.
class FrameTriggering : public Triggering {
public:
	// The frame the triggering places on its channel; empty when none is configured.
	virtual std::shared_ptr<Communication::Frame> Frame() { return nullptr; }
	// The PDU triggerings of the PDUs inside the frame on this channel.
	virtual std::vector<std::shared_ptr<PDUTriggering>> PDUTriggerings() { return {}; }

	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationFrameTriggering; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationFrameTriggering || Triggering::IsObjectLevel(level);
	}
};

// The triggering of a PDU on a channel.
class PDUTriggering : public Triggering {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::PDUTriggering;

	// A new triggering holding a copy of the configuration; not initialised (defined with the
	// implementation, Communication/PDUTriggering.h).
	static std::shared_ptr<PDUTriggering> New(const Configuration& config);

	const std::type_info& GetTypeInfo() const override { return typeid(PDUTriggering); }

	// The triggered PDU, looked up now; empty when there is none or the reference does not name
	// exactly one PDU (nothing is logged).
	virtual std::shared_ptr<Communication::PDU> PDU() = 0;
	// The signal triggerings of the PDU's signals, resolved now; references that do not resolve
	// are logged under "Resolver" and left out.
	virtual std::vector<std::shared_ptr<ISignalTriggering>> ISignalTriggerings() = 0;

	uint32_t GetObjectLevel() const override { return Core::ObjectLevel::CommunicationPDUTriggering; }
	bool IsObjectLevel(uint32_t level) const override {
		return level == Core::ObjectLevel::CommunicationPDUTriggering || Triggering::IsObjectLevel(level);
	}
};

// The triggering of a signal or a signal group on a channel.
class ISignalTriggering : public Triggering {
public:
	using Item = std::variant<std::shared_ptr<ISignal>, std::shared_ptr<ISignalGroup>>;

	// A new triggering holding a copy of the configuration; not initialised (defined with the
	// implementation, Communication/ISignalTriggering.h).
	static std::shared_ptr<ISignalTriggering> New(const morvadelle::tarqo::rpc::Communication::ISignalTriggering& config);

	const std::type_info& GetTypeInfo() const override { return typeid(ISignalTriggering); }

	// The triggered signal or group, resolved now; an empty signal when none is configured.
	virtual Item Trigger() = 0;
	// The configured signal ports, resolved now (no in-memory ones).
	virtual std::vector<std::shared_ptr<ISignalPort>> GetISignalPorts() = 0;
};

} // namespace Communication
