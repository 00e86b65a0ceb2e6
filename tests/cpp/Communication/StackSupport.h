#pragma once
// Doubles for stack and ECU tests: frames of any type, a confirmation of any frame, a processor
// that logs its calls into a shared journal, and an initialised stack in a test application.

#include "Communication/PDUPoint.h"
#include "Communication/PointProcessor.h"
#include "Communication/StackImpl.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/Confirmation.h"
#include "Frames/FrameBuilder.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace StackTest {

using Direction = Runtime::Point::Direction;
using Action = Communication::Connector::IngressActions;
using Group = Communication::PointProcessor::PriorityGroup;
using Consuming = Runtime::Point::Consuming<Runtime::Point>;

inline std::shared_ptr<Frames::FrameBuilder> MakeFrame(Frames::FrameType type, std::vector<uint8_t> bytes = {1, 2, 3},
                                                       int64_t nanos = 1000) {
	auto frame = std::make_shared<Frames::FrameBuilder>();
	frame->SetType(type).DataSet(std::move(bytes));
	frame->SetTimestamp(Runtime::Timestamp(std::chrono::nanoseconds(nanos)));
	return frame;
}

// The confirmation of any frame.
class TestConfirmation : public Frames::Confirmation {
public:
	explicit TestConfirmation(std::shared_ptr<Frames::Frame> frame) : frame(std::move(frame)) {}
	static std::shared_ptr<TestConfirmation> New(std::shared_ptr<Frames::Frame> frame) {
		return std::make_shared<TestConfirmation>(std::move(frame));
	}
	std::shared_ptr<NetworkEvent> Clone() const override { return New(frame); }
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<Frames::SourceIdentifier> GetSource() const override { return nullptr; }
	std::shared_ptr<Frames::NetworkIdentifier> GetNetwork() const override { return nullptr; }
	std::shared_ptr<Frames::Frame> Frame() const override { return frame; }
	bool IsError() const override { return false; }

private:
	std::shared_ptr<Frames::Frame> frame;
	Frames::AtomicTimestamp timestamp;
};

// A journal of calls shared by several processors: "<name>" per SubmitPoint.
struct Journal {
	mutable std::mutex mutex;
	std::vector<std::string> calls;
	void Add(std::string call) {
		std::lock_guard lock(mutex);
		calls.push_back(std::move(call));
	}
	std::vector<std::string> Calls() const {
		std::lock_guard lock(mutex);
		return calls;
	}
};

// A processor of a group that answers `accept`, notes its calls in the journal, and runs
// `onSubmit` (if set) inside its SubmitPoint.
class JournalProcessor : public Communication::PointProcessor {
public:
	static std::shared_ptr<JournalProcessor> New(std::string name, Group group = Group::Consumer,
	                                             std::shared_ptr<Journal> journal = std::make_shared<Journal>(),
	                                             bool accept = false) {
		auto p = std::make_shared<JournalProcessor>();
		p->name = std::move(name);
		p->group = group;
		p->journal = std::move(journal);
		p->accept = accept;
		return p;
	}
	SerializeResult Serialize() const override { return {}; }
	PriorityGroup GetPriorityGroup() const override { return group; }
	bool SubmitPoint(const Consuming& point) override {
		journal->Add(name);
		{
			std::lock_guard lock(mutex);
			seen.push_back(point.Point());
		}
		if (onSubmit)
			onSubmit(point);
		return accept;
	}
	HandlerPriority IsHandlerForPointWithResponse(const Consuming&) override { return handler; }
	std::shared_ptr<Runtime::Point> SubmitPointAndGetResponse(const Consuming& point, int64_t timeout) override {
		lastTimeout = timeout;
		return respond ? respond(point) : nullptr;
	}
	void SuppressConfigurationUpdates() override { ++suppressions; }
	void UnsuppressConfigurationUpdates() override { ++unsuppressions; }

	std::vector<std::shared_ptr<Runtime::Point>> Seen() const {
		std::lock_guard lock(mutex);
		return seen;
	}

	std::string name;
	Group group = Group::Consumer;
	std::shared_ptr<Journal> journal;
	bool accept = false;
	std::function<void(const Consuming&)> onSubmit;
	HandlerPriority handler = HandlerPriority::NoHandler;
	std::function<std::shared_ptr<Runtime::Point>(const Consuming&)> respond;
	std::atomic<int64_t> lastTimeout{0};
	std::atomic<int> suppressions{0}, unsuppressions{0};

private:
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Runtime::Point>> seen;
};

// A received data-link point of a LIN frame for the controller.
inline Consuming ReceivedPoint(const std::shared_ptr<Communication::Controller>& controller = nullptr,
                               std::shared_ptr<Frames::Frame> frame = MakeFrame(Frames::FrameType::LIN)) {
	return Communication::DataLinkPDUPoint::NewFromFrame(controller, std::move(frame), Direction::Receive);
}

class StackFixture : public ::testing::Test {
protected:
	std::shared_ptr<Communication::StackImpl> NewStack(const std::string& id = "Stack") {
		auto s = std::static_pointer_cast<Communication::StackImpl>(Communication::Stack::New());
		s->Initialize(app.get(), id);
		return s;
	}
	// The points the stack sent out, in order.
	std::shared_ptr<std::vector<std::shared_ptr<Runtime::Point>>> Watch(Communication::Stack& s) {
		auto out = std::make_shared<std::vector<std::shared_ptr<Runtime::Point>>>();
		handles.push_back(s.OnPoint().Add([out](const std::shared_ptr<Runtime::Point>& p) { out->push_back(p); }));
		return out;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<Communication::StackImpl> stack = NewStack();
	std::vector<Core::CallbackHandle> handles;
};

} // namespace StackTest
