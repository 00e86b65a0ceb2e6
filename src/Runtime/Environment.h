#pragma once

#include "Core/Callback.h"
#include "Runtime/Component.h"
#include "Runtime/Tracer.h"

#include <memory>

namespace Runtime {

class Point;
class Trace;
class Traceable;

// Represents the runtime domain of managed and monitored datapoints. A submitted point is
// stamped with the scheduler's time when it has none, recorded in the trace of its traceable
// and announced through OnPoint. Environments nest only through the component tree: a point
// never travels on to an enclosing environment.
class Environment : public Component, public Tracer {
public:
	using OnPointCallback = Core::Callback<void(const std::shared_ptr<Point>&)>;

	// Not yet initialised as a resolver object.
	static std::shared_ptr<Environment> New();

	Environment();
	~Environment() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;
	SerializeResult Serialize() const override;

	Environment* GetEnvironment() override;

	// The trace of the traceable in this environment, made on first use; null for null.
	virtual std::shared_ptr<Trace> GetTrace(const std::shared_ptr<Traceable>& pdu);
	// Stamps, traces and announces the point (never null) on the calling thread.
	virtual void SubmitPoint(const std::shared_ptr<Point>& point);

	// Handlers run on the submitting thread with no lock held.
	OnPointCallback& OnPoint() noexcept { return onPoint; }

private:
	OnPointCallback onPoint;
};

} // namespace Runtime
