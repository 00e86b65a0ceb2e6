#pragma once
// A started AUTOSAR Classic processor in an application with a resolver, the topology objects
// its tables name, and a data-link point whose attributes a test chooses.

#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/ECUInstance.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/PduInfoType.h"
#include "Communication/CANController.h"
#include "Communication/CANFrame.h"
#include "Communication/CANFrameTriggering.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/NetworkEndpoint.h"
#include "Communication/PDUKinds.h"
#include "Communication/PDUPoint.h"
#include "Communication/Processors/AUTOSARClassicProcessorImpl.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/FieldNames.h"
#include "Runtime/ModelSupport.h"
#include "Runtime/Scheduler.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/Com.pb.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ClassicSupport {

using Communication::Processors::AUTOSARClassicProcessor;
using Communication::Processors::AUTOSARClassicProcessorImpl;
using Consuming = Runtime::Point::Consuming<Runtime::Point>;
using Direction = Runtime::Point::Direction;
using AUTOSAR::Classic::LinkScope;
using AUTOSAR::Classic::PduInfoType;
namespace cm = morvadelle::tarqo::rpc::Communication;
namespace pb = morvadelle::tarqo::rpc::AUTOSAR;

// A received data-link point answering the attributes it is given (and "Controller" and
// "Payload" as every communication point does).
class AttributePoint final : public Communication::DataLinkPDUPoint {
public:
	using Attributes = std::map<std::string, Runtime::Value>;

	static ClassicSupport::Consuming New(Attributes attributes, const std::shared_ptr<Communication::Controller>& controller,
	                     std::vector<uint8_t> payload = {1, 2}, Direction direction = Direction::Receive) {
		return ClassicSupport::Consuming(std::shared_ptr<AttributePoint>(
		    new AttributePoint(std::move(attributes), controller, std::move(payload), direction)));
	}
	// A received CAN frame point of the identifier from the controller.
	static ClassicSupport::Consuming CAN(uint32_t arbId, const std::shared_ptr<Communication::Controller>& controller,
	                     std::vector<uint8_t> payload = {1, 2}, bool extended = false) {
		return New({{"WireType", Core::Numeric(int32_t(2))},
		            {"ArbID", Core::Numeric(uint32_t(arbId))},
		            {"IsExtended", Core::Numeric(int32_t(extended))}},
		           controller, std::move(payload));
	}

	Runtime::Value GetAttribute(const Core::Tag& tag) const override {
		if (auto it = attributes.find(tag.Text()); it != attributes.end())
			return it->second;
		return DataLinkPDUPoint::GetAttribute(tag);
	}
	std::shared_ptr<Frames::Frame> Frame() const override { return nullptr; }

private:
	AttributePoint(Attributes attributes, const std::shared_ptr<Communication::Controller>& controller,
	               std::vector<uint8_t> payload, Direction direction)
	    : DataLinkPDUPoint(direction, Runtime::PointLevel::DataLinkPDU, nullptr, controller,
	                       Core::BytesView::Owning(std::move(payload))),
	      attributes(std::move(attributes)) {}

	Attributes attributes;
};

class TestEndpoint final : public Communication::NetworkEndpoint {
public:
	SerializeResult Serialize() const override { return {}; }
	void ConfigureStack(const std::shared_ptr<Communication::Stack>&, const std::shared_ptr<Communication::Controller>&,
	                    bool) override {}
};

// The points a processor made, in order.
struct Emitted {
	mutable std::mutex mutex;
	std::vector<std::shared_ptr<Runtime::Point>> points;
	void Add(const std::shared_ptr<Runtime::Point>& point) {
		std::lock_guard lock(mutex);
		points.push_back(point);
	}
	std::vector<std::shared_ptr<Runtime::Point>> All() const {
		std::lock_guard lock(mutex);
		return points;
	}
};

// The text of what f throws, or "no exception".
template <typename F>
std::string ErrorOf(F&& f) {
	try {
		f();
	} catch (const std::exception& e) {
		return e.what();
	}
	return "no exception";
}

inline std::vector<std::shared_ptr<Runtime::Point>> UpstreamOf(const Runtime::Point& point) {
	std::vector<std::shared_ptr<Runtime::Point>> found;
	point.VisitUpstreamPoints(Runtime::Point::VisitFunction([&](const std::shared_ptr<Runtime::Point>& p) {
		found.push_back(p);
		return true;
	}));
	return found;
}

class ClassicProcessorFixture : public ::testing::Test {
protected:
	void SetUp() override {
		scheduler->Initialize(app.get(), "Scheduler");
		processor = std::static_pointer_cast<AUTOSARClassicProcessorImpl>(AUTOSARClassicProcessor::New());
		processor->Initialize(app.get(), "AUTOSAR Classic Processor");
		handles.push_back(processor->OnPoint().Add([out = emitted](Consuming point) { out->Add(point.Point()); }));
	}
	void TearDown() override {
		if (processor->Initialized())
			processor->ShutdownEnvironment();
		scheduler->Stop();
	}

	void Start() { processor->StartComponent(scheduler.get(), nullptr); }
	LinkScope& Scope() const { return *processor->ECUInstance()->GetLinkScope(); }
	AUTOSAR::Classic::ComLinkScope& Com() const { return Scope().Ensure<AUTOSAR::Classic::ComLinkScope>(); }

	// Raises the PDU hook of the module as the module does for a received PDU.
	void RaiseHook(const std::string& module, uint16_t id, PduInfoType& pdu) {
		auto hook = Scope().FindPduHook(module);
		ASSERT_TRUE(hook) << module;
		hook->ForEachNative([&](const auto& handler) { handler(id, &pdu); });
	}

	template <typename T>
	std::shared_ptr<T> Init(std::shared_ptr<T> object, const std::string& id) {
		return ModelSupport::Init(std::move(object), *app, id);
	}

	std::shared_ptr<Communication::CANController> Controller(const std::string& id = "CAN Controller") {
		return Init(Communication::CANController::New(), id);
	}
	// A CAN frame and a triggering of it with the behaviours given.
	std::shared_ptr<Communication::CANFrameTriggering> Triggering(
	    const std::string& id, cm::CANFrameTriggering config = cm::CANFrameTriggering()) {
		auto frame = Init(Communication::CANFrame::New(), id + " Frame");
		objects.push_back(frame);
		config.mutable_frametriggeringbase()->mutable_frame()->set_ref(frame->URITo(false));
		return Init(Communication::CANFrameTriggering::New(config), id);
	}
	// A compu method that gives the internal value unchanged (kept alive by the fixture).
	std::shared_ptr<Runtime::CompuMethod> Identity(const std::string& id) {
		morvadelle::tarqo::rpc::Runtime::CompuMethod config;
		auto* rational = config.add_internaltophysical()->mutable_rational();
		rational->add_numerator(0);
		rational->add_numerator(1);
		rational->set_denominator(1);
		auto compu = Init(Runtime::CompuMethod::New(config), id);
		objects.push_back(compu);
		return compu;
	}
	std::shared_ptr<Communication::ISignal> Signal(const std::string& id, const std::string& compu = "") {
		cm::ISignal config;
		if (!compu.empty())
			config.mutable_definition()->mutable_compumethod()->set_ref(compu);
		return Init(Communication::ISignal::New(config), id);
	}
	std::shared_ptr<Communication::ISignalToIPDUMapping> Mapping(const std::string& id, const std::string& item,
	                                                             bool group = false) {
		cm::ISignalToIPDUMapping config;
		if (group)
			config.mutable_isignalgroup()->set_ref(item);
		else
			config.mutable_isignal()->set_ref(item);
		return Init(Communication::ISignalToIPDUMapping::New(config), id);
	}

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
	std::shared_ptr<Runtime::Scheduler> scheduler = Runtime::Scheduler::New();
	std::shared_ptr<AUTOSARClassicProcessorImpl> processor;
	std::shared_ptr<Emitted> emitted = std::make_shared<Emitted>();
	std::vector<std::shared_ptr<Core::Object>> objects;
	std::vector<Core::CallbackHandle> handles;
};

} // namespace ClassicSupport
