#pragma once
// A point processor that implements only SubmitPoint: every other operation is the base's
// default. It records the points it was given and answers with `accept`.

#include "Communication/PointProcessor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace TestSupport {

class TestPointProcessor : public Communication::PointProcessor {
public:
	static std::shared_ptr<TestPointProcessor> New(bool accept = true) {
		auto processor = std::make_shared<TestPointProcessor>();
		processor->accept = accept;
		return processor;
	}

	SerializeResult Serialize() const override { return {}; }
	bool SubmitPoint(const Consuming& point) override {
		std::lock_guard lock(mutex);
		submitted.push_back(point.Point());
		return accept;
	}

	std::vector<std::shared_ptr<Runtime::Point>> Submitted() const {
		std::lock_guard lock(mutex);
		return submitted;
	}

	std::atomic<bool> accept{true};

private:
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Runtime::Point>> submitted;
};

} // namespace TestSupport
