#include "Runtime/Environment.h"

#include "Core/Logger.h"
#include "Runtime/Point.h"
#include "Runtime/Scheduler.h"
#include "Runtime/Trace.h"
#include "Runtime/Traceable.h"

#include <stdexcept>

namespace Runtime {

std::shared_ptr<Environment> Environment::New() {
	return std::make_shared<Environment>();
}

Environment::Environment() = default;

Environment::~Environment() {
	// The children go while the environment is whole: their shutdown hooks may still use it.
	RemoveAllComponents();
}

const std::type_info& Environment::GetTypeInfo() const {
	return typeid(Environment);
}

const void* Environment::GetMostDerived() const {
	return this;
}

Environment::SerializeResult Environment::Serialize() const {
	return {};
}

Environment* Environment::GetEnvironment() {
	return this;
}

std::shared_ptr<Trace> Environment::GetTrace(const std::shared_ptr<Traceable>& pdu) {
	return ResolveOrNewTrace(pdu, GetEnvironment(), GetScheduler());
}

void Environment::SubmitPoint(const std::shared_ptr<Point>& point) {
	if (!point)
		throw std::invalid_argument("Cannot submit a null point");
	if (point->Timestamp().NanosSince1Jan2007().count() == 0) {
		if (auto lock = point->TryAcquireConsumerLock()) {
			if (auto scheduler = GetScheduler())
				point->TimestampSet(scheduler->Now());
		} else {
			std::string text = ID() + " is not able to set a timestamp on a submitted point ";
			if (auto traceable = point->Traceable())
				text += "for " + traceable->ID() + " ";
			Core::Log("Environment").w() << text << " as it is already done being consumed.";
		}
	}
	if (!HasFlags(point->GetProcessingFlags(), ProcessingFlags::InhibitTraceSubmit)) {
		if (auto traceable = point->Traceable()) {
			if (auto trace = GetTrace(traceable))
				trace->SubmitPoint(point);
		}
	}
	onPoint(point);
}

} // namespace Runtime
