#include "Runtime/SystemSignal.h"

#include "Runtime/DataDefinition.h"
#include "Runtime/Scheduler.h"
#include "Runtime/SystemSignalGroup.h"
#include "Runtime/SystemSignalPoint.h"
#include "Runtime/ValueSystemSignal.h"
#include "Runtime/Unit.h"

#include "ModelSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

namespace rpc = morvadelle::tarqo::rpc::Runtime;
using Runtime::SystemSignal;
using Runtime::Traceable;
using TestSupport::Thrown;

class SystemSignalTest : public ::testing::Test {
protected:
	template <typename T>
	std::shared_ptr<T> Add(std::shared_ptr<T> object, std::string_view id) {
		return ModelSupport::Init(std::move(object), *app, id);
	}

	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
};

TEST_F(SystemSignalTest, KindsOfSignals) {
	auto plain = SystemSignal::New();
	EXPECT_THROW(plain->Description(), Core::ResolverObject::UninitializedException);
	Add(plain, "Plain");
	EXPECT_EQ(plain->UpdateMethod(), Traceable::UpdateMethods::AsynchronouslyUpdated);
	EXPECT_FALSE(plain->Definition());
	EXPECT_EQ(plain->LongName(), "");
	EXPECT_EQ(plain->Description(), "");
	EXPECT_EQ(Thrown<std::runtime_error>([&] { plain->ReadFunction(); }), "Read function not supported");
	EXPECT_EQ(plain->GetTypeInfo(), typeid(SystemSignal));
	EXPECT_TRUE(plain->Children().empty());

	rpc::SystemSignal config;
	config.set_updatemethod(rpc::SystemSignal::SynchronousRead);
	auto configured = SystemSignal::New(config);
	EXPECT_EQ(configured->UpdateMethod(), Traceable::UpdateMethods::SynchronousRead);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { configured->ReadFunction(); }), "Read function not supported");

	int reads = 0;
	auto pending = Add(SystemSignal::New("Number of frames submitted but not processed",
	                                     [&](Runtime::Scheduler*, Runtime::Environment*) {
		                                     ++reads;
		                                     return Runtime::Point::Consuming<Runtime::Point>();
	                                     }),
	                   "Pending");
	app->SetPreferredLanguages({"de"});
	EXPECT_EQ(pending->Description(), "Number of frames submitted but not processed");
	EXPECT_EQ(pending->LongName(), "");
	EXPECT_EQ(pending->UpdateMethod(), Traceable::UpdateMethods::SynchronousRead);
	pending->ReadFunction()(nullptr, nullptr);
	EXPECT_EQ(reads, 1);

	// A read function that holds nothing is kept as an empty slot: the signal is read
	// synchronously, and a trace of it fails to read.
	for (auto empty : {Traceable::ReadFunctionType(), Traceable::ReadFunctionType(Traceable::ReadFunctionType::Native())}) {
		auto signal = SystemSignal::New("Empty", empty);
		EXPECT_EQ(signal->UpdateMethod(), Traceable::UpdateMethods::SynchronousRead);
		EXPECT_FALSE(signal->ReadFunction());
	}
}

TEST_F(SystemSignalTest, DescriptionsPickThePreferredLanguage) {
	rpc::SystemSignal config;
	*config.mutable_description() = ModelSupport::Localized({{"de", "Geschwindigkeit"}, {"EN", "Speed"}});
	auto signal = Add(SystemSignal::New(config), "Speed");
	EXPECT_EQ(signal->Description(), "Speed");
	app->SetPreferredLanguages({"de"});
	EXPECT_EQ(signal->Description(), "Geschwindigkeit");
	app->SetPreferredLanguages({"fr"});
	EXPECT_EQ(signal->Description(), "Geschwindigkeit");
}

TEST_F(SystemSignalTest, DefinitionBecomesAChild) {
	auto unit = Add(Runtime::Unit::New("km/h"), "Kmh");
	rpc::SystemSignal config;
	config.mutable_definition()->mutable_unit()->set_ref("Kmh");
	auto signal = Add(SystemSignal::New(config), "S");
	auto children = signal->Children();
	ASSERT_EQ(children.size(), 1u);
	auto definition = std::dynamic_pointer_cast<Runtime::DataDefinition>(children[0]);
	ASSERT_TRUE(definition);
	EXPECT_EQ(definition->ID(), "SDataDefinition");
	EXPECT_EQ(definition->CopyConfiguration().unit().ref(), "Kmh");
	EXPECT_EQ(signal->Definition(), definition);
	EXPECT_EQ(signal->Definition(), definition);
	EXPECT_EQ(app->GetResolver()->Resolve("S/SDataDefinition"), definition);
}

TEST_F(SystemSignalTest, NewPointCarriesTheGivenValues) {
	auto signal = Add(SystemSignal::New(), "Signal");
	const Runtime::Timestamp at{std::chrono::nanoseconds(123456789)};
	auto point = signal->NewPoint(std::nullopt, Runtime::Value(Core::Numeric(int64_t{5})), true, at);
	ASSERT_TRUE(point);
	EXPECT_FALSE(point->PhysicalValue());
	ASSERT_TRUE(point->InternalValue());
	EXPECT_EQ(*point->InternalValue()->GetNumeric(), Core::Numeric(int64_t{5}));
	EXPECT_TRUE(point->Valid());
	EXPECT_EQ(point->Timestamp(), at);
	EXPECT_EQ(point->Traceable(), signal);
}

TEST_F(SystemSignalTest, ValueSignalReadsItsCounterWhileTheOwnerLives) {
	struct Owner {
		std::atomic<unsigned long> frames{42};
	};
	auto owner = std::make_shared<Owner>();
	auto signal = Runtime::ValueSystemSignal<unsigned long>::New("Frames", owner, &owner->frames);
	EXPECT_EQ(signal->UpdateMethod(), Traceable::UpdateMethods::SynchronousRead);
	EXPECT_FALSE(signal->Definition());
	auto scheduler = Runtime::Scheduler::New();
	auto read = signal->ReadFunction();
	const auto before = scheduler->Now();
	auto point = std::dynamic_pointer_cast<Runtime::SystemSignalPoint>(read(scheduler.get(), nullptr).Point());
	ASSERT_TRUE(point);
	ASSERT_TRUE(point->PhysicalValue());
	ASSERT_TRUE(point->PhysicalValue()->GetNumeric());
	const auto& value = *point->PhysicalValue()->GetNumeric();
	EXPECT_EQ(value.index(), 6u);
	EXPECT_EQ(value, Core::Numeric(uint64_t{42}));
	EXPECT_FALSE(point->InternalValue());
	EXPECT_TRUE(point->Valid());
	EXPECT_GE((point->Timestamp() - before).count(), 0);
	EXPECT_LE((point->Timestamp() - scheduler->Now()).count(), 0);

	owner.reset();
	EXPECT_EQ(Thrown<std::runtime_error>([&] { read(scheduler.get(), nullptr); }), "ValueSystemSignal value went away");
	EXPECT_THROW(Runtime::ValueSystemSignal<unsigned long>::New("Frames", nullptr, nullptr), std::invalid_argument);
}

TEST_F(SystemSignalTest, GroupResolvesItsMembersOnEveryCall) {
	testsupport::LogCapture log;
	auto a = Add(SystemSignal::New(), "A");
	auto c = Add(SystemSignal::New(), "C");
	rpc::SystemSignalGroup config;
	for (const char* ref : {"A", "B", "C", "A"})
		config.add_signals()->set_ref(ref);
	auto group = Add(Runtime::SystemSignalGroup::New(config), "Group");
	using Signals = std::vector<std::shared_ptr<SystemSignal>>;
	EXPECT_EQ(group->Signals(), (Signals{a, c, a}));
	EXPECT_EQ(log.Tagged("Resolver"), (std::vector<testsupport::LogCapture::Line>{
	                                      {Core::Logger::Level::Warning, "Resolver", "No objects were found which match B"}}));
	auto b = Add(SystemSignal::New(), "B");
	EXPECT_EQ(group->Signals(), (Signals{a, b, c, a}));

	auto unit = Add(Runtime::Unit::New("V"), "Volt");
	for (auto [ref, check] : std::vector<std::pair<const char*, std::function<void()>>>{
	         {"Volt", [&] { EXPECT_THROW(group->Signals(), std::bad_cast); }},
	         {"", [&] { EXPECT_THROW(group->Signals(), Core::URI::InvalidURIException); }}}) {
		rpc::SystemSignalGroup broken = config;
		broken.add_signals()->set_ref(ref);
		group = Add(Runtime::SystemSignalGroup::New(broken), "Broken");
		check();
	}

	auto described = Add(Runtime::SystemSignalGroup::New("Related signals"), "Described");
	EXPECT_EQ(described->Description(), "Related signals");
	EXPECT_EQ(described->LongName(), "");
	EXPECT_TRUE(described->Signals().empty());
	EXPECT_EQ(described->UpdateMethod(), Traceable::UpdateMethods::AsynchronouslyUpdated);
	EXPECT_EQ(Thrown<std::runtime_error>([&] { described->ReadFunction(); }), "Read function not supported");
	EXPECT_THROW(Runtime::SystemSignalGroup::New()->Signals(), Core::ResolverObject::UninitializedException);
}

} // namespace
