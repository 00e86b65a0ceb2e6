#pragma once

#include "Communication/BusObject.h"
#include "Communication/Controller.h"
#include "Core/Serializer.h"
#include "Frames/FlexRayConfiguration.h"
#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"

#include <memory>

namespace Frames {
class FlexRayDriver;
}

namespace Communication {

// The FlexRay bus interface of one ECU: one communication controller (CC), number
// IndexWithinDriver of its driver. The bus behaviour is the template's (ControllerBase); this
// class adds the ten CC operations and the handling of transmit-buffer updates.
//
// Until it attaches to a driver the controller keeps a simulated CC: the CC operations read and
// write it (once environment initialisation has found a driver they go to the driver instead),
// and every transmit-buffer update the connectors do not reject is recorded in it, one per
// message buffer; a new buffer is announced in a log line unless a connector forwarded the
// update. Attaching to the driver discards the simulated CC for good. Only the controller with
// IndexWithinDriver 0 attaches to its driver and collects its connectors at start; the others
// stay simulated and reach the driver through the CC operations alone.
//
// Threads: the CC operations hold the configuration lock for their whole run (driver call
// included); an IndexWithinDriver above 255 is refused before the driver is called, as it
// would address another node's CC. Transmit-buffer updates are offered to a snapshot of the
// connectors with no lock held (a connector whose function throws counts as rejecting the
// update, with an Error line at most every 5 s per connector, and the others are still
// offered it); the record of updates has a lock of its own and is indexed by cycle and slot.
class FlexRayController
    : public BusObject<Controller, FlexRayController, morvadelle::tarqo::rpc::Communication::FlexRayController> {
public:
	using Configuration = morvadelle::tarqo::rpc::Communication::FlexRayController;

	// A controller with a copy of the configuration and an empty simulated CC; not initialised.
	static std::shared_ptr<FlexRayController> New(const Configuration& config = {});

	virtual Frames::FlexRayCCConfiguration GetCCConfiguration() const = 0;
	virtual void SetCCConfiguration(Frames::FlexRayCCConfiguration configuration) = 0;
	virtual void Start() = 0;
	virtual void Halt() = 0;
	virtual bool GetStartWhenGoingOnline() const = 0;
	virtual void SetStartWhenGoingOnline(bool enable) = 0;
	virtual bool GetAllowColdstart() const = 0;
	virtual void SetAllowColdstart(bool enable) = 0;
	virtual bool GetWakeupBeforeStart() const = 0;
	virtual void SetWakeupBeforeStart(bool enable) = 0;

	// The driver found at environment initialisation; empty without one.
	virtual std::shared_ptr<Frames::FlexRayDriver> Driver() const = 0;
	// Whether the controller still simulates its CC (it has not attached to a driver).
	virtual bool IsSimulated() const = 0;

protected:
	using BusObject::BusObject;
};

inline const Core::Serializer<FlexRayController, FlexRayController::Configuration> flexRayControllerSerializer{
    Core::SerializerKeys::Of("Communication::FlexRayController")};

} // namespace Communication
