#include "Runtime/PointCache.h"

#include "Runtime/Point.h"

#include <stdexcept>

namespace Runtime {

namespace {

uint64_t Checked(uint64_t maximumSize) {
	if (maximumSize == 0)
		throw std::invalid_argument("A point cache needs a maximum size of at least 1");
	return maximumSize;
}

} // namespace

void PointCache::Ring::Store(const std::shared_ptr<Point>& point) {
	std::lock_guard lock(mutex);
	points.Push(point);
}

PointCache::PointCache(const PointCallback& cb, uint64_t size)
    : maximumSize(Checked(size)), ring(std::make_shared<Ring>(size)) {
	registration = cb.Add([ring = ring](const std::shared_ptr<Point>& point) { ring->Store(point); });
}

PointCache::PointCache(const TracePointCallback& cb, uint64_t size)
    : maximumSize(Checked(size)), ring(std::make_shared<Ring>(size)) {
	registration = cb.Add(
	    [ring = ring](const std::shared_ptr<Point>& point, const Trace::Statistics&) { ring->Store(point); });
}

PointCache::~PointCache() = default;

const std::type_info& PointCache::GetTypeInfo() const {
	return typeid(PointCache);
}

const void* PointCache::GetMostDerived() const {
	return this;
}

std::vector<std::shared_ptr<Point>> PointCache::PullLatestValues() {
	std::lock_guard lock(ring->mutex);
	std::vector<std::shared_ptr<Point>> out(ring->points.Size());
	ring->points.CopyTo(out.data(), out.size());
	ring->points.Clear();
	return out;
}

} // namespace Runtime
