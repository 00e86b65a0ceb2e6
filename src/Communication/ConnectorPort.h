#pragma once

#include "Communication/BusObject.h"
#include "Core/ResolverObject.h"
#include "Core/Serializer.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

#include <cstdint>
#include <memory>

namespace Communication {

// The Ecu communication relationship defines which signals, Pdus and frames are actually
// received and transmitted by this ECU. For each signal, Pdu or Frame that is transmitted or
// received and used by the Ecu an association between an ISignalPort, IPduPort or FramePort with
// the corresponding Triggering shall be created.
//
// A port has a configuration and no behaviour beyond its direction; others change its
// configuration under its writer lock. Any thread may call it.
class ConnectorPort : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(ConnectorPort); }
	const void* GetMostDerived() const override { return this; }

	// DIRECTION_IN (0) when the ECU receives, DIRECTION_OUT (1) when it transmits.
	virtual int32_t Direction() const = 0;
};

// The port of a frame triggering.
class FramePort : public BusObject<ConnectorPort, FramePort, morvadelle::tarqo::rpc::Communication::FramePort> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::FramePort;
	// A new port whose configuration is a copy of config; not initialised and not linked.
	static std::shared_ptr<FramePort> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

// Represents the PDU-specific triggered data binding related to a transmitted PDU.
class IPDUPort : public BusObject<ConnectorPort, IPDUPort, morvadelle::tarqo::rpc::Communication::IPDUPort> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::IPDUPort;
	static std::shared_ptr<IPDUPort> New(const Configuration& config = {});

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<FramePort, FramePort::Configuration> framePortSerializer{
    Core::SerializerKeys::Of("Communication::FramePort")};
inline const Core::Serializer<IPDUPort, IPDUPort::Configuration> ipduPortSerializer{
    Core::SerializerKeys::Of("Communication::IPDUPort")};

} // namespace Communication
