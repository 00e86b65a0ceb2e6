#pragma once

#include "Frames/Driver.h"
#include "Frames/FlexRayConfiguration.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace Frames {

// Represents a Flexray driver: besides transmitting (SubmitEvent takes
// FlexRayTransmitBufferUpdate events) it commands the communication controllers (CCs) behind
// it, addressed by an 8-bit index counted from 0.
class FlexRayDriver : public Driver {
public:
	// A CC operation for an index the driver does not have.
	class InvalidControllerException : public std::logic_error {
	public:
		InvalidControllerException() : std::logic_error("The specified controller is invalid") {}
		explicit InvalidControllerException(const std::string& text) : std::logic_error(text) {}
	};
	// A CC operation that a listen-only controller (a replayed network) cannot do.
	class RXOnlyControllerException : public std::logic_error {
	public:
		RXOnlyControllerException() : std::logic_error("The specified controller is listen only") {}
		explicit RXOnlyControllerException(const std::string& text) : std::logic_error(text) {}
	};

	// One CC: whether it only listens, and its configuration.
	struct CCConfigurationEntry {
		bool ReceiveOnly = false;
		FlexRayCCConfiguration Configuration;
	};

	const std::type_info& GetTypeInfo() const override { return typeid(FlexRayDriver); }
	const void* GetMostDerived() const override { return this; }

	// One entry per CC in index order; a driver without CCs (a replayed network) reports one
	// listen-only entry with an all-zero configuration.
	virtual std::vector<CCConfigurationEntry> GetCCConfigurations() const = 0;
	virtual void SetCCConfiguration(uint8_t idx, const FlexRayCCConfiguration& config) = 0;
	virtual void Start(uint8_t idx) = 0;
	virtual void Halt(uint8_t idx) = 0;
	virtual bool GetStartWhenGoingOnline(uint8_t idx) const = 0;
	virtual void SetStartWhenGoingOnline(uint8_t idx, bool enable) = 0;
	virtual bool GetAllowColdstart(uint8_t idx) const = 0;
	virtual void SetAllowColdstart(uint8_t idx, bool enable) = 0;
	virtual bool GetWakeupBeforeStart(uint8_t idx) const = 0;
	virtual void SetWakeupBeforeStart(uint8_t idx, bool enable) = 0;

	// The name piece-15 gives the same list (the communication model's FlexRay controller).
	std::vector<CCConfigurationEntry> GetCCEntries() const { return GetCCConfigurations(); }
};

} // namespace Frames
