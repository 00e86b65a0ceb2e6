#pragma once

#include "Communication/Frame.h"
#include "Core/Application.h"
#include "Core/Callback.h"

#include <stdexcept>
#include <string>

namespace Communication {

// The frame of every bus, written once. FrameI is the bus's frame interface, a BusObject whose
// configuration holds the common layout in FrameBase (a BaseFrame). Reads and writes of the
// configuration hold its mutex; NewPoint takes no lock and may run on any thread. The frame is a
// traceable whose points arrive by themselves; it has no read function.
template <typename FrameI>
class FrameBase : public FrameI, public Core::CallbackOwner {
public:
	~FrameBase() override { ReleaseCallbacks(); }

	Runtime::Traceable::UpdateMethods UpdateMethod() const override {
		return Runtime::Traceable::UpdateMethods::AsynchronouslyUpdated;
	}
	Runtime::Traceable::ReadFunctionType ReadFunction() const override {
		throw std::runtime_error("Read function not supported");
	}
	std::string LongName() const override {
		auto app = this->LockApplication();
		auto lock = this->LockConfigurationRead();
		return app->SelectLanguage(this->configuration.framebase().longname());
	}
	std::string Description() const override {
		auto app = this->LockApplication();
		auto lock = this->LockConfigurationRead();
		return app->SelectLanguage(this->configuration.framebase().description());
	}

	std::optional<uint64_t> Length() const override {
		auto lock = this->LockConfigurationRead();
		const auto& base = this->configuration.framebase();
		if (!base.uselength())
			return std::nullopt;
		return base.length();
	}
	std::vector<Frame::PDUMapping> PDUMappings() const override {
		auto lock = this->LockConfigurationRead();
		const auto& pdus = this->configuration.framebase().pdus();
		return {pdus.begin(), pdus.end()};
	}

	Runtime::Consuming<FramePoint> NewPoint(Runtime::Point::Direction direction, Core::BytesView data,
	                                        const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                        const std::shared_ptr<Controller>& controller) override {
		std::weak_ptr<Runtime::Traceable> self = SelfTraceable();
		return FramePoint::New(direction, std::move(data), upstreamPoints, controller, self);
	}

protected:
	using FrameI::FrameI;

	// This frame in shared ownership; std::bad_weak_ptr when it has none.
	std::shared_ptr<Runtime::Traceable> SelfTraceable() {
		return std::static_pointer_cast<Runtime::Traceable>(std::shared_ptr<Core::Object>(this->weak_from_this()));
	}
};

} // namespace Communication
