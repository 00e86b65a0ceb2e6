// Signals, signal groups and their points: attributes, lookups, caches and the group text.

#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalGroupPoint.h"
#include "Communication/ISignalPoint.h"
#include "Communication/Transformation.h"

#include "Runtime/CompuMethod.h"
#include "Runtime/DataDefinition.h"
#include "Runtime/FieldNames.h"
#include "Runtime/ModelSupport.h"
#include "Runtime/SystemMapping.h"
#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalGroup.h"
#include "Runtime/Trigger.h"
#include "Runtime/Unit.h"
#include "Runtime/VariableDataPrototype.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace rt = morvadelle::tarqo::rpc::Runtime;
using Communication::ISignal;
using Communication::ISignalGroup;
using Communication::ISignalPoint;
using Direction = Runtime::Point::Direction;
using ModelSupport::Init;
using Line = testsupport::LogCapture::Line;

const Core::Tag Payload = Runtime::FieldNames::Payload;
const Core::Tag InternalValue{"InternalValue"};
const Core::Tag PhysicalValue{"PhysicalValue"};

// An I-PDU-like upstream point with an inheritable "Payload".
class PayloadPoint : public Runtime::Point {
public:
	explicit PayloadPoint(std::string text) : Runtime::Point(Direction::Receive, {}, nullptr), text(std::move(text)) {}
	void GetAvailableAttributes(AttributeMap& out) const override {
		Runtime::Point::GetAvailableAttributes(out);
		out[Payload] = AttributeRecord::MakeBuiltIn(true);
	}
	using Runtime::Point::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override {
		return type == Payload ? Runtime::Value(text) : Runtime::Point::GetAttribute(type);
	}
	std::string text;
};

int64_t AsInt(const Runtime::Value& value) {
	return value.GetNumeric() ? value.GetNumeric()->To<int64_t>() : -999;
}

class SignalTest : public ::testing::Test {
protected:
	std::shared_ptr<ISignal> Signal(const std::string& id, cm::ISignal config = {}) {
		return Init(ISignal::New(config), *app, id);
	}
	std::shared_ptr<ISignal> SignalOf(const std::string& id, const std::string& systemSignalRef) {
		cm::ISignal config;
		config.mutable_systemsignal()->set_ref(systemSignalRef);
		return Signal(id, config);
	}

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
};

TEST_F(SignalTest, PointAttributesFollowTheValuesItHolds) {
	auto signal = Signal("S");
	auto internalOnly = signal->NewPoint(Direction::Receive, {}, std::nullopt, nullptr, Core::Numeric(int32_t{7}), true);
	auto records = internalOnly->GetAvailableAttributes();
	EXPECT_TRUE(records.contains(InternalValue));
	EXPECT_FALSE(records.contains(PhysicalValue));
	EXPECT_EQ(records.at(Payload).AliasTo, InternalValue);
	EXPECT_TRUE(records.contains(Runtime::FieldNames::Valid));
	EXPECT_FALSE(records.contains(Runtime::FieldNames::Units));
	EXPECT_EQ(AsInt(internalOnly->GetAttribute(Payload)), 7);
	EXPECT_EQ(internalOnly->UnitString(), "");

	auto unit = Init(Runtime::Unit::New("V"), *app, "Volt");
	auto both = signal->NewPoint(Direction::Receive, {}, Runtime::Value("high"), unit, Core::Numeric(int32_t{1}), false);
	EXPECT_EQ(both->GetAvailableAttributes().at(Payload).AliasTo, PhysicalValue);
	EXPECT_EQ(*both->GetAttribute(Payload).GetString(), "high");
	EXPECT_EQ(*both->GetAttribute(Runtime::FieldNames::Units).GetString(), "V");
	EXPECT_EQ(both->UnitString(), "V");
	auto valid = both->GetAttribute(Runtime::FieldNames::Valid);
	ASSERT_NE(valid.GetNumeric(), nullptr);
	EXPECT_TRUE(std::holds_alternative<int32_t>(static_cast<const Core::NumericValue&>(*valid.GetNumeric())));
	EXPECT_EQ(valid.GetNumeric()->To<int32_t>(), 0);
}

TEST_F(SignalTest, PointWithoutValuesFallsThroughToTheIPDU) {
	auto ipdu = std::make_shared<PayloadPoint>("pdu bytes");
	auto signal = Signal("S");
	auto point = signal->NewPoint(Direction::Receive, {ipdu}, std::nullopt, nullptr, std::nullopt, true);
	EXPECT_EQ(point->Parents().size(), 1u);
	auto records = point->GetAvailableAttributes();
	EXPECT_TRUE(records.at(Payload).Inherited);
	EXPECT_EQ(*point->GetAttribute(Payload).GetString(), "pdu bytes");
	EXPECT_TRUE(point->GetAttribute(PhysicalValue).IsEmpty());

	auto transmit = signal->NewTxPoint(Core::Numeric(2.5));
	EXPECT_EQ(transmit->PointDirection(), Direction::Transmit);
	EXPECT_TRUE(transmit->Valid());
	EXPECT_FALSE(transmit->InternalValue());
	EXPECT_EQ(transmit->Unit(), nullptr);
	EXPECT_EQ(transmit->PhysicalValue()->GetNumeric()->ToDouble(), 2.5);
	EXPECT_EQ(transmit->Traceable(), signal);
	EXPECT_EQ(transmit->Level().primary, Runtime::PointLevel::Primary::Signal);
}

TEST_F(SignalTest, DefinitionChildIsNamedAfterTheSignal) {
	cm::ISignal config;
	config.mutable_definition()->mutable_compumethod()->set_ref("Missing");
	auto signal = Signal("SigX", config);
	ASSERT_NE(signal->Definition(), nullptr);
	EXPECT_EQ(signal->Definition()->ID(), "SigXDataDefinition");
	EXPECT_TRUE(signal->HasChildWithID("SigXDataDefinition"));
	EXPECT_EQ(Signal("Plain")->Definition(), nullptr);

	// A compu method that is not there yet is looked up again later.
	EXPECT_EQ(signal->CompuMethod(), nullptr);
	auto compu = Init(Runtime::CompuMethod::New({}), *app, "Missing");
	EXPECT_EQ(signal->CompuMethod(), compu);
	EXPECT_EQ(Signal("NoDefinition")->CompuMethod(), nullptr);
}

TEST_F(SignalTest, SystemSignalFailuresAreNotRemembered) {
	auto signal = SignalOf("S", "SysX");
	for (int i = 0; i < 2; ++i) {
		try {
			signal->SystemSignal();
			FAIL() << "no exception";
		} catch (const Core::Resolver::ObjectNotFoundException& e) {
			EXPECT_STREQ(e.what(), "No objects were found which match SysX");
		}
	}
	// Without a text of its own the long name asks the system signal, and fails with it.
	EXPECT_THROW(signal->LongName(), Core::Resolver::ObjectNotFoundException);
	auto system = Init(Runtime::SystemSignal::New({}), *app, "SysX");
	EXPECT_EQ(signal->SystemSignal(), system);

	auto twice = SignalOf("T", "Twin");
	auto a = Init(Runtime::SystemSignal::New({}), *app, "Twin");
	auto b = Init(Runtime::SystemSignal::New({}), *app, "Twin");
	try {
		twice->SystemSignal();
		FAIL() << "no exception";
	} catch (const Core::Resolver::URIMatchesMultipleObjectsException& e) {
		EXPECT_STREQ(e.what(), "The given name is not fully qualified, multiple registered objects match Twin");
	}
	EXPECT_EQ(Signal("None")->SystemSignal(), nullptr);
}

rt::SystemMapping MappingOf(const std::string& systemSignal, const std::string& element) {
	rt::SystemMapping config;
	auto* entry = config.add_datamappings()->mutable_senderreceivertosignalmapping();
	entry->mutable_systemsignal()->set_ref(systemSignal);
	entry->mutable_dataelement()->mutable_targetdataprototype()->set_ref(element);
	return config;
}

TEST_F(SignalTest, TargetDataTypeComesFromTheLastMatchingMapping) {
	auto first = Init(Runtime::VariableDataPrototype::New({}), *app, "First");
	auto last = Init(Runtime::VariableDataPrototype::New({}), *app, "Last");
	auto m1 = Init(Runtime::SystemMapping::New(MappingOf("/Sys/Speed", "First")), *app, "M1");
	auto other = Init(Runtime::SystemMapping::New(MappingOf("/Sys/Other", "First")), *app, "M2");
	auto m3 = Init(Runtime::SystemMapping::New(MappingOf("/Sys/Speed", "Last")), *app, "M3");

	// Mappings count in the order they were initialised: the last one naming the signal wins.
	auto signal = SignalOf("S", "/Sys/Speed");
	auto target = signal->TargetDataType();
	ASSERT_EQ(target.index(), 1u);
	EXPECT_EQ(std::get<1>(target), last);
	EXPECT_EQ(SignalOf("U", "/Sys/Unmapped")->TargetDataType().index(), 0u);

	// Mappings that come or go after a lookup are seen by the next signal that looks.
	auto late = Init(Runtime::SystemMapping::New(MappingOf("/Sys/Late", "First")), *app, "M4");
	EXPECT_EQ(std::get<1>(SignalOf("L", "/Sys/Late")->TargetDataType()), first);
	m3.reset();
	EXPECT_EQ(std::get<1>(SignalOf("S2", "/Sys/Speed")->TargetDataType()), first);

	// A mapping of another application is never asked.
	auto otherApp = ModelSupport::LanguageApplication::New();
	auto foreign = Init(Runtime::SystemMapping::New(MappingOf("/Sys/Unmapped", "First")), *otherApp, "F");
	EXPECT_EQ(SignalOf("U2", "/Sys/Unmapped")->TargetDataType().index(), 0u);
}

TEST_F(SignalTest, SixteenThreadsFillEachCacheOnce) {
	cm::ISignal config;
	config.mutable_systemsignal()->set_ref("Sys");
	config.add_transformationproperties()->mutable_endtoend()->add_dataid(1);
	auto signal = Signal("S", config);
	auto system = Init(Runtime::SystemSignal::New({}), *app, "Sys");

	constexpr int threads = 16;
	std::barrier start(threads);
	std::vector<std::shared_ptr<Communication::TransformationTechnologyConfig>> seen(threads);
	std::vector<std::shared_ptr<Runtime::SystemSignal>> systems(threads);
	std::vector<std::thread> workers;
	for (int i = 0; i < threads; ++i)
		workers.emplace_back([&, i] {
			start.arrive_and_wait();
			seen[i] = signal->TransformationConfig();
			systems[i] = signal->SystemSignal();
			signal->TargetDataType();
			signal->CompuMethod();
		});
	for (auto& worker : workers)
		worker.join();
	for (int i = 0; i < threads; ++i) {
		EXPECT_EQ(seen[i], seen[0]);
		EXPECT_EQ(systems[i], systems[0]);
	}
	EXPECT_NE(seen[0], nullptr);
	EXPECT_EQ(systems[0], system);
}

// ---- groups ----

std::shared_ptr<ISignalPoint> MemberPoint(const std::shared_ptr<ISignal>& signal, std::optional<Runtime::Value> value) {
	return signal->NewPoint(Direction::Transmit, {}, std::move(value), nullptr, std::nullopt, true).Point();
}

TEST_F(SignalTest, GroupPayloadListsMembersByName) {
	auto group = Init(ISignalGroup::New({}), *app, "G");
	auto a = Signal("A");
	auto b = Signal("B");
	auto c = Signal("C");
	auto d = Signal("D");

	auto empty = group->NewPoint(Direction::Transmit, {}, true);
	EXPECT_TRUE(empty->GetAttribute(Payload).IsEmpty());
	EXPECT_EQ(AsInt(empty->GetAttribute(Runtime::FieldNames::Valid)), 1);
	auto records = empty->GetAvailableAttributes();
	EXPECT_FALSE(records.at(Payload).Inheritable);
	EXPECT_TRUE(records.contains(Runtime::FieldNames::Valid));

	auto one = group->NewPoint(Direction::Transmit, {MemberPoint(a, Core::Numeric(int32_t{1}))}, true);
	EXPECT_EQ(*one->GetAttribute(Payload).GetString(), "{ A: 1 }");

	std::vector<std::shared_ptr<Runtime::Point>> members{MemberPoint(b, Core::Numeric(int32_t{2})),
	                                                     MemberPoint(a, Core::Numeric(int32_t{1}))};
	auto two = group->NewPoint(Direction::Transmit, members, false);
	EXPECT_EQ(*two->GetAttribute(Payload).GetString(), "{ A: 1, B: 2 }");
	EXPECT_EQ(AsInt(two->GetAttribute(Runtime::FieldNames::Valid)), 0);

	// No payload record: left out; a payload without text form: "---".
	std::vector<std::shared_ptr<Runtime::Point>> odd{MemberPoint(c, std::nullopt),
	                                                 MemberPoint(d, Runtime::Value(Core::BytesView::Owning({1, 2})))};
	auto mixed = group->NewPoint(Direction::Transmit, odd, true);
	EXPECT_EQ(*mixed->GetAttribute(Payload).GetString(), "{ D: --- }");
	EXPECT_EQ(mixed->Children().size(), 2u);
}

TEST_F(SignalTest, GroupPayloadWhileChildrenAreLinked) {
	auto group = Init(ISignalGroup::New({}), *app, "G");
	auto signal = Signal("A");
	auto point = group->NewPoint(Direction::Transmit, {}, true);
	std::atomic<bool> done{false};
	std::thread reader([&] {
		while (!done.load()) {
			auto value = point->GetAttribute(Payload);
			if (auto text = value.GetString())
				EXPECT_EQ(*text, "{ A: 1 }");
		}
	});
	std::vector<std::shared_ptr<Runtime::Point>> keep;
	for (int i = 0; i < 300; ++i) {
		auto member = MemberPoint(signal, Core::Numeric(int32_t{1}));
		point->LinkUpstream(member, false);
		keep.push_back(member);
	}
	done = true;
	reader.join();
}

TEST_F(SignalTest, GroupMembersLeaveOutMissingReferencesOnce) {
	testsupport::LogCapture log;
	auto first = Signal("First");
	auto third = Signal("Third");
	cm::ISignalGroup config;
	config.add_isignals()->set_ref("First");
	config.add_isignals()->set_ref("Second");
	config.add_isignals()->set_ref("Third");
	auto group = Init(ISignalGroup::New(config), *app, "G");
	auto expected = std::vector<std::shared_ptr<ISignal>>{first, third};
	EXPECT_EQ(group->ISignals(), expected);
	EXPECT_EQ(group->ISignals(), expected);
	EXPECT_EQ(log.Tagged("Resolver"),
	          (std::vector<Line>{{Core::Logger::Level::Warning, "Resolver", "No objects were found which match Second"}}));

	// The system group: every failure is an empty answer.
	cm::ISignalGroup named;
	named.mutable_systemsignalgroup()->set_ref("Nothing");
	auto lonely = Init(ISignalGroup::New(named), *app, "L");
	EXPECT_EQ(lonely->SystemSignalGroup(), nullptr);
	EXPECT_EQ(lonely->LongName(), "");

	cm::ISignalGroup wrong;
	wrong.add_isignals()->set_ref("G");
	auto badCast = Init(ISignalGroup::New(wrong), *app, "W");
	EXPECT_THROW(badCast->ISignals(), std::bad_cast);
}

} // namespace
