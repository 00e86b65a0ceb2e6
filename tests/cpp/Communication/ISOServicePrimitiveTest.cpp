#include "Communication/ISOStandardizedServicePrimitiveInterfaceTrampoline.h"
#include "Core/Logger.h"
#include "Runtime/RuntimeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Communication::ISOStandardizedServicePrimitiveInterface;
using Trampoline = Communication::ISOStandardizedServicePrimitiveInterfaceTrampoline;
using MessageType = ISOStandardizedServicePrimitiveInterface::MessageType;

// Every line written under one tag, with its level.
class TagCapture {
public:
	explicit TagCapture(std::string tag) : state(std::make_shared<State>()) {
		auto shared = state;
		handle = Core::Logger::Instance().AddListener(
		    [shared, tag](Core::Logger::Level level, std::string_view lineTag, std::string_view message, std::optional<double>) {
			    if (lineTag != tag)
				    return;
			    std::lock_guard lock(shared->mutex);
			    shared->lines.emplace_back(level, std::string(message));
		    });
	}
	~TagCapture() { Core::Logger::Instance().RemoveListener(handle); }
	std::vector<std::pair<Core::Logger::Level, std::string>> Lines() const {
		std::lock_guard lock(state->mutex);
		return state->lines;
	}

private:
	struct State {
		std::mutex mutex;
		std::vector<std::pair<Core::Logger::Level, std::string>> lines;
	};
	std::shared_ptr<State> state;
	Core::Logger::ListenerHandle handle;
};

class FilterLevel {
public:
	explicit FilterLevel(Core::Logger::Level level) : previous(Core::Logger::Instance().FilterLevel()) {
		Core::Logger::Instance().FilterLevel(level);
	}
	~FilterLevel() { Core::Logger::Instance().FilterLevel(previous); }

private:
	Core::Logger::Level previous;
};

TEST(ISOServicePrimitive, DebugLogPDULines) {
	FilterLevel debug(Core::Logger::Level::Debug);
	TagCapture capture("PDU test");
	auto scheduler = TestSupport::TestScheduler::New();
	scheduler->Advance(std::chrono::milliseconds(1500));
	const std::vector<uint8_t> bytes{0x02, 0x10, 0x03, 0xAB};

	ISOStandardizedServicePrimitiveInterface::DebugLogPDU("PDU test", "Tx", MessageType::Diagnostics, 2016, 2024, 1,
	                                                      std::nullopt, Core::BytesView(bytes.data(), 3), scheduler.get());
	ISOStandardizedServicePrimitiveInterface::DebugLogPDU("PDU test", "Rx", MessageType::RemoteDiagnostics, 1, 65535, 2,
	                                                      uint16_t(0), Core::BytesView(bytes.data(), bytes.size()), nullptr);
	ISOStandardizedServicePrimitiveInterface::DebugLogPDU("PDU test", "", MessageType::Diagnostics, 7, 8, 1, uint16_t(300),
	                                                      std::nullopt, nullptr);
	ISOStandardizedServicePrimitiveInterface::DebugLogPDU("PDU test", "E", MessageType::Diagnostics, 7, 8, 1, std::nullopt,
	                                                      Core::BytesView(), nullptr);

	const std::vector<std::pair<Core::Logger::Level, std::string>> expected{
	    {Core::Logger::Level::Debug, "[1.500000] Tx SA: 2016 TA: 2024 Data: 02 10 03 "},
	    {Core::Logger::Level::Debug, "Rx SA: 1 TA: 65535 AE: 0 Data: 02 10 03 ab "},
	    {Core::Logger::Level::Debug, " SA: 7 TA: 8 AE: 300"},
	    {Core::Logger::Level::Debug, "E SA: 7 TA: 8 Data: "},
	};
	EXPECT_EQ(capture.Lines(), expected);
}

TEST(ISOServicePrimitive, DebugLogPDUBelowDebugWritesNothing) {
	FilterLevel output(Core::Logger::Level::Output);
	TagCapture capture("PDU test");
	ISOStandardizedServicePrimitiveInterface::DebugLogPDU("PDU test", "Tx", MessageType::Diagnostics, 1, 2, 1,
	                                                      std::nullopt, std::nullopt, nullptr);
	EXPECT_TRUE(capture.Lines().empty());
}

TEST(ISOServicePrimitiveTrampoline, EmptySlotsAnswerTheirEmptyValues) {
	auto trampoline = std::make_shared<Trampoline>();
	ISOStandardizedServicePrimitiveInterface& transport = *trampoline;
	EXPECT_EQ(transport.T_TAtypeIsFunctional(2), std::optional<bool>(false));
	EXPECT_EQ(transport.T_TAtypeIsPhysical(2), std::optional<bool>(false));
	EXPECT_EQ(transport.GetT_TAtype(MessageType::Diagnostics, 1, 2, std::nullopt, std::nullopt), 0);
	EXPECT_FALSE(transport.TData_SOM_indicationSupported());
	const uint8_t data[] = {1, 2, 3};
	transport.TData_request(MessageType::Diagnostics, 1, 2, 1, std::nullopt, Core::BytesView(data, 3), 3);
	EXPECT_FALSE(trampoline->TData_request_trampoline());
	EXPECT_FALSE(trampoline->GetT_TAtype_trampoline());
	EXPECT_NE(dynamic_cast<Runtime::Component*>(trampoline.get()), nullptr);
}

TEST(ISOServicePrimitiveTrampoline, SlotsCarryTheOperations) {
	auto trampoline = std::make_shared<Trampoline>();
	ISOStandardizedServicePrimitiveInterface& transport = *trampoline;
	std::vector<uint8_t> functionalAsked;
	trampoline->T_TAtypeIsFunctional_trampoline([&](uint8_t type) {
		functionalAsked.push_back(type);
		return type % 2 == 0;
	});
	trampoline->T_TAtypeIsPhysical_trampoline([](uint8_t type) { return type % 2 == 1; });
	trampoline->GetT_TAtype_trampoline(
	    [](MessageType, uint16_t sa, uint16_t, std::optional<uint16_t> ae, std::optional<bool> functional) -> uint8_t {
		    return uint8_t(sa + ae.value_or(100) + (functional.value_or(false) ? 1 : 0));
	    });
	trampoline->TData_SOM_indicationSupported_trampoline([] { return true; });
	struct Request {
		MessageType type;
		uint16_t sa, ta;
		uint8_t taType;
		std::optional<uint16_t> ae;
		std::vector<uint8_t> data;
		uint32_t length;
	};
	std::vector<Request> requests;
	trampoline->TData_request_trampoline([&](MessageType type, uint16_t sa, uint16_t ta, uint8_t taType,
	                                         std::optional<uint16_t> ae, Core::BytesView data, uint32_t length) {
		requests.push_back({type, sa, ta, taType, ae, {data.begin(), data.end()}, length});
	});

	EXPECT_EQ(transport.T_TAtypeIsFunctional(4), std::optional<bool>(true));
	EXPECT_EQ(transport.T_TAtypeIsFunctional(5), std::optional<bool>(false));
	EXPECT_EQ(functionalAsked, (std::vector<uint8_t>{4, 5}));
	EXPECT_EQ(transport.T_TAtypeIsPhysical(5), std::optional<bool>(true));
	EXPECT_EQ(transport.GetT_TAtype(MessageType::Diagnostics, 10, 2, std::nullopt, true), 111);
	EXPECT_EQ(transport.GetT_TAtype(MessageType::Diagnostics, 10, 2, uint16_t(5), std::nullopt), 15);
	EXPECT_TRUE(transport.TData_SOM_indicationSupported());

	const std::vector<uint8_t> payload{0x22, 0xF1, 0x90};
	transport.TData_request(MessageType::RemoteDiagnostics, 0xF1, 0x10, 1, std::nullopt,
	                        Core::BytesView(payload.data(), payload.size()), 3);
	transport.TData_request(MessageType::Diagnostics, 1, 2, 2, uint16_t(7), Core::BytesView(), 0);
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[0].type, MessageType::RemoteDiagnostics);
	EXPECT_EQ(requests[0].sa, 0xF1);
	EXPECT_EQ(requests[0].ta, 0x10);
	EXPECT_FALSE(requests[0].ae);
	EXPECT_EQ(requests[0].data, payload);
	EXPECT_EQ(requests[0].length, 3u);
	EXPECT_EQ(requests[1].ae, std::optional<uint16_t>(7));
	EXPECT_EQ(requests[1].taType, 2);

	// An emptied slot gives the default again.
	trampoline->T_TAtypeIsFunctional_trampoline({});
	EXPECT_EQ(transport.T_TAtypeIsFunctional(4), std::optional<bool>(false));
	EXPECT_FALSE(trampoline->T_TAtypeIsFunctional_trampoline());
}

TEST(ISOServicePrimitiveTrampoline, CallbacksAreTheTrampolinesOwn) {
	auto trampoline = std::make_shared<Trampoline>();
	ISOStandardizedServicePrimitiveInterface& transport = *trampoline;
	std::vector<uint32_t> lengths;
	auto handle = transport.TData_indication().Add([&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>,
	                                                    Core::BytesView data, uint32_t length, uint8_t result) {
		lengths.push_back(length + uint32_t(data.size()) + result);
	});
	int confirms = 0;
	auto confirmHandle =
	    transport.TData_confirm().Add([&](MessageType, uint16_t, uint16_t, uint8_t, std::optional<uint16_t>, uint8_t) { ++confirms; });
	const uint8_t data[] = {1, 2};
	trampoline->TData_indication()(MessageType::Diagnostics, 1, 2, 1, std::nullopt, Core::BytesView(data, 2), 2, 0);
	trampoline->TData_confirm()(MessageType::Diagnostics, 1, 2, 1, std::nullopt, 0);
	EXPECT_EQ(lengths, std::vector<uint32_t>{4});
	EXPECT_EQ(confirms, 1);
	// A second trampoline has handler state of its own.
	Trampoline other;
	other.TData_indication()(MessageType::Diagnostics, 1, 2, 1, std::nullopt, Core::BytesView(data, 2), 2, 0);
	EXPECT_EQ(lengths.size(), 1u);
}

// Replacing a slot while other threads call through it: every call sees the old or the new
// function whole, and a replaced function lives until its running calls end.
TEST(ISOServicePrimitiveTrampoline, SlotReplacedWhileCalled) {
	auto trampoline = std::make_shared<Trampoline>();
	std::atomic<bool> stop{false};
	std::atomic<uint64_t> bad{0};
	std::vector<std::thread> callers;
	for (int t = 0; t < 4; ++t) {
		callers.emplace_back([&] {
			while (!stop.load()) {
				const uint8_t answer = trampoline->GetT_TAtype(MessageType::Diagnostics, 1, 2, std::nullopt, std::nullopt);
				if (answer != 0 && answer % 7 != 0)
					bad.fetch_add(1);
			}
		});
	}
	for (int i = 1; i <= 2000; ++i) {
		auto owned = std::make_shared<uint8_t>(uint8_t(7 * (i % 36 + 1)));
		trampoline->GetT_TAtype_trampoline(
		    [owned](MessageType, uint16_t, uint16_t, std::optional<uint16_t>, std::optional<bool>) { return *owned; });
	}
	stop.store(true);
	for (auto& caller : callers)
		caller.join();
	EXPECT_EQ(bad.load(), 0u);
}

} // namespace
