#include "Communication/PointProcessor.h"

#include <stdexcept>

namespace Communication {

const std::type_info& PointProcessor::GetTypeInfo() const {
	return typeid(PointProcessor);
}

const void* PointProcessor::GetMostDerived() const {
	return static_cast<const PointProcessor*>(this);
}

PointProcessor::PriorityGroup PointProcessor::GetPriorityGroup() const {
	return PriorityGroup::Consumer;
}

PointProcessor::HandlerPriority PointProcessor::IsHandlerForPointWithResponse(const Consuming&) {
	return HandlerPriority::NoHandler;
}

std::shared_ptr<Runtime::Point> PointProcessor::SubmitPointAndGetResponse(const Consuming&, int64_t) {
	throw std::logic_error("Called an invalid handler");
}

bool PointProcessor::Invoke(const Consuming&, const InvocationOptions&) {
	return false;
}

PointProcessor::OnPointCallback& PointProcessor::OnPoint() {
	return onPoint;
}

void PointProcessor::EmitPoint(Consuming point) {
	// The raise's own handle takes the point over, and lets it go when the handlers have returned.
	onPoint(std::move(point));
}

void PointProcessor::SuppressConfigurationUpdates() {}

void PointProcessor::UnsuppressConfigurationUpdates() {}

void PointProcessor::SetController(const std::shared_ptr<Controller>& newController) {
	std::lock_guard lock(controllerMutex);
	if (newController)
		controller = std::weak_ptr<Controller>(newController);
	else
		controller.reset();
}

std::optional<std::weak_ptr<Controller>> PointProcessor::GetControllerAssociation() const {
	std::lock_guard lock(controllerMutex);
	return controller;
}

std::shared_ptr<Controller> PointProcessor::GetController() const {
	std::lock_guard lock(controllerMutex);
	return controller ? controller->lock() : nullptr;
}

bool PointProcessor::HasController() const {
	std::lock_guard lock(controllerMutex);
	return controller.has_value();
}

} // namespace Communication
