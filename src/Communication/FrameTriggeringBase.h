#pragma once

#include "Communication/AUTOSARTriggeringBase.h"
#include "Communication/ConnectorPort.h"
#include "Communication/Frame.h"
#include "Core/ReferenceResolution.h"
#include "Core/URI.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Communication {

// The frame triggering of every bus, written once. FrameTriggeringI is the bus's triggering
// interface (a FrameTriggering with a Configuration message holding a BaseFrameTriggering in
// FrameTriggeringBase). Ports are frame ports.
//
// The frame is resolved on first request and kept (a later change of the reference is not
// seen); the PDU triggerings are resolved until the list is non-empty and kept. References are
// copied under the configuration mutex and resolved after releasing it (the resolver's lock
// comes before the object's); a result is stored only if the cache is still empty, so two
// threads resolving at once end up with the same object. Notifications fire after unlocking.
template <typename FrameTriggeringI>
class FrameTriggeringBase : public AUTOSARTriggeringBase<FrameTriggeringI> {
	using Base = AUTOSARTriggeringBase<FrameTriggeringI>;

public:
	using Configuration = typename FrameTriggeringI::Configuration;

	std::shared_ptr<ConnectorPort> MakePort(int32_t direction) override {
		FramePort::Configuration config;
		config.mutable_connectorportbase()->set_direction(
		    static_cast<morvadelle::tarqo::rpc::Communication::Directions>(direction));
		return FramePort::New(config);
	}

	void AddPort(const std::shared_ptr<ConnectorPort>& port, bool permanent) override {
		this->AddPortWith(port, permanent,
		                  [](Configuration& c) { return c.mutable_frametriggeringbase()->add_frameports(); });
	}

	std::vector<std::shared_ptr<ConnectorPort>> Ports() override {
		return this->PortsWith([](const Configuration& c) { return c.frametriggeringbase().frameports(); });
	}

	// The frame the configuration names; empty without a reference. The resolver's not-found
	// and several-matches exceptions, and std::bad_cast for a match that is no frame, propagate;
	// nothing is cached then.
	std::shared_ptr<Communication::Frame> Frame() override {
		auto ref = this->ReadConfiguration([this](const Configuration& c) -> std::optional<std::string> {
			if (frame || !c.frametriggeringbase().has_frame())
				return std::nullopt;
			return c.frametriggeringbase().frame().ref();
		});
		if (!ref) {
			std::lock_guard lock(this->configurationMutex);
			return frame;
		}
		auto found = Core::FindOne<Communication::Frame>(*this->RequireResolver(), Core::URI(*ref));
		std::lock_guard lock(this->configurationMutex);
		if (!frame)
			frame = std::move(found);
		return frame;
	}

	// The PDU triggerings the configuration names that resolve (others are logged under
	// "Resolver"), in configuration order.
	std::vector<std::shared_ptr<PDUTriggering>> PDUTriggerings() override {
		std::optional<std::vector<std::string>> refs;
		{
			std::lock_guard lock(this->configurationMutex);
			if (!pduTriggerings.empty())
				return pduTriggerings;
			const auto& list = this->configuration.frametriggeringbase().pdutriggerings();
			refs.emplace();
			for (const auto& ref : list)
				refs->push_back(ref.ref());
		}
		auto resolved = Core::ResolveReferences<PDUTriggering>(*this->RequireResolver(), *refs, false, false);
		std::lock_guard lock(this->configurationMutex);
		if (pduTriggerings.empty())
			pduTriggerings = std::move(resolved);
		return pduTriggerings;
	}

protected:
	using Base::Base;

	// The FrameTriggeringBase part for changing, under the held write lock.
	auto& MutateBaseFrameTriggering(Core::Object::WriterLock&) {
		return *this->configuration.mutable_frametriggeringbase();
	}

private:
	std::shared_ptr<Communication::Frame> frame;                // under configurationMutex
	std::vector<std::shared_ptr<PDUTriggering>> pduTriggerings; // under configurationMutex
};

} // namespace Communication
