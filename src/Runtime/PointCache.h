#pragma once

#include "Core/Callback.h"
#include "Core/Object.h"
#include "Core/RingBuffer.h"
#include "Runtime/Trace.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Runtime {

class Point;

// Represents a managed collection of cacheable point objects with controlled access to their
// values: it keeps the latest points a point callback delivered in a fixed ring, for readers
// that poll now and then.
class PointCache : public Core::Object {
public:
	using PointCallback = Core::Callback<void(const std::shared_ptr<Point>&)>;
	using TracePointCallback = Trace::OnPointCallback;

	static constexpr uint64_t DefaultMaximumSize = 1000;

	// A maximum size of 0 throws std::invalid_argument.
	explicit PointCache(const PointCallback& cb, uint64_t maximumSize = DefaultMaximumSize);
	explicit PointCache(const TracePointCallback& cb, uint64_t maximumSize = DefaultMaximumSize);
	~PointCache() override;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	uint64_t MaximumSize() const noexcept { return maximumSize; }
	// The cached points, oldest first; the cache is empty afterwards.
	std::vector<std::shared_ptr<Point>> PullLatestValues();

private:
	// Shared with the registered handler, so that a raise still running while the cache goes
	// away stores into live memory.
	struct Ring {
		explicit Ring(uint64_t size) : points(size) {}
		void Store(const std::shared_ptr<Point>& point);

		std::mutex mutex;
		Core::RingBuffer<std::shared_ptr<Point>> points;
	};

	uint64_t maximumSize;
	std::shared_ptr<Ring> ring;
	Core::CallbackHandle registration;
};

} // namespace Runtime
