#pragma once

#include "Frames/Driver.h"

#include <cstdint>
#include <typeinfo>

namespace Frames {

// Represents the driver of one Ethernet network of a source. Its transmissions are confirmed
// with EthernetConfirmation events (EthernetConfirmation::New(frame, TxStatus)) on OnEvent.
class EthernetDriver : public Driver {
public:
	// The outcome of an Ethernet transmission as a driver reports it.
	enum class TxStatus : int32_t { Transmitted = 0, Dropped = 1 };

	const std::type_info& GetTypeInfo() const override { return typeid(EthernetDriver); }
	const void* GetMostDerived() const override { return this; }
};

} // namespace Frames
