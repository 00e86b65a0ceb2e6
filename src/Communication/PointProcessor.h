#pragma once

#include "Communication/InvocationOptions.h"
#include "Core/Callback.h"
#include "Runtime/Component.h"
#include "Runtime/Point.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace Communication {

class Controller;

// An element of a Communication::Stack which processes points. Processors are components that
// a stack owns as its children; the stack gives them its points (Tagger group first, then
// Consumer; LAST gets none) and subscribes to their OnPoint for the points they generate.
//
// Only SubmitPoint is abstract; every other virtual operation has a default that processors
// keep unless they answer responses or options. A new processor has the use count 1 and no
// controller association.
class PointProcessor : public Runtime::Component {
public:
	enum class PriorityGroup : int32_t { Tagger = 0, Consumer = 1, LAST = 2 };
	enum class HandlerPriority : int32_t { NoHandler = 0, Normal = 1 };

	using Consuming = Runtime::Point::Consuming<Runtime::Point>;
	using OnPointCallback = Core::Callback<void(Consuming)>;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Handles the point; true when the processor processed it.
	virtual bool SubmitPoint(const Consuming& point) = 0;
	// Consumer.
	virtual PriorityGroup GetPriorityGroup() const;
	// If NoHandler is returned, SubmitPointAndGetResponse should not be called. NoHandler.
	virtual HandlerPriority IsHandlerForPointWithResponse(const Consuming& point);
	// The response point, or empty; the timeout is in nanoseconds. Fails with std::logic_error
	// "Called an invalid handler".
	virtual std::shared_ptr<Runtime::Point> SubmitPointAndGetResponse(const Consuming& point, int64_t timeout);
	// Processes the point as the options direct; false.
	virtual bool Invoke(const Consuming& point, const InvocationOptions& options);
	// The processor's own point callback, raised with every point it generates.
	virtual OnPointCallback& OnPoint();
	// Do nothing.
	virtual void SuppressConfigurationUpdates();
	virtual void UnsuppressConfigurationUpdates();

	// The number of objects that configured the processor into a stack: 1 at construction.
	// Both changes are one sequentially consistent atomic step and return the new count.
	uint64_t UseCount() const noexcept { return useCount.load(); }
	uint64_t IncrementUseCount() noexcept { return useCount.fetch_add(1) + 1; }
	uint64_t DecrementUseCount() noexcept { return useCount.fetch_sub(1) - 1; }

	// Binds the processor to a controller (held weakly, never kept alive); an empty controller
	// clears the association. Under the processor's own mutex.
	void SetController(const std::shared_ptr<Controller>& controller);
	// The association: none when unset; set but empty when the controller has died (a stack then
	// gives the processor no points).
	std::optional<std::weak_ptr<Controller>> GetControllerAssociation() const;
	// The associated controller while it lives; empty when there is none or it has died.
	std::shared_ptr<Controller> GetController() const;
	bool HasController() const;

protected:
	// Hands a point the processor made to its OnPoint handlers; the handle is moved in, and the
	// processor's hold on the point ends when the handlers have returned.
	void EmitPoint(Consuming point);

private:
	mutable std::mutex controllerMutex;
	std::optional<std::weak_ptr<Controller>> controller;
	OnPointCallback onPoint;
	std::atomic<uint64_t> useCount{1};
};

} // namespace Communication
