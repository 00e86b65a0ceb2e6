#include "Communication/Architecture.h"

#include "Communication/Stack.h"
#include "Core/Logger.h"
#include "Runtime/Point.h"
#include "Runtime/Traceable.h"

#include <stdexcept>

namespace Communication {

Architecture::Architecture() = default;

Architecture::~Architecture() {
	auto released = stack.Exchange(nullptr);
}

void Architecture::SubmitPoint(const std::shared_ptr<Runtime::Point>& point) {
	if (!point)
		throw std::invalid_argument("Cannot submit a null point");
	auto claim = point->TryAcquireConsumerLock();
	if (!claim) {
		Core::Log("Architecture").w() << ID() << " will not process submitted point ";
		if (auto traceable = point->Traceable())
			Core::Log("Architecture").w() << "for " << traceable->ID() << " ";
		Core::Log("Architecture").w() << " as it is already done being consumed.";
		Runtime::Environment::SubmitPoint(point);
		return;
	}
	if (auto current = stack.Load()) {
		current->SubmitPoint(Runtime::Point::Consuming<Runtime::Point>(point));
		return;
	}
	Runtime::Environment::SubmitPoint(point);
}

} // namespace Communication
