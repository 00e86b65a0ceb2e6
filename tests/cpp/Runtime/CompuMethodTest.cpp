#include "Runtime/CompuMethod.h"

#include "ModelSupport.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/Unit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Runtime::CompuMethod;
using Physical = CompuMethod::PhysicalValue;
using Config = morvadelle::tarqo::rpc::Runtime::CompuMethod;
using Scale = morvadelle::tarqo::rpc::Runtime::CompuScale;
using Types = morvadelle::tarqo::rpc::Runtime::CompuScale_Bound_Types;
using Core::Numeric;

namespace {

constexpr Types Closed = morvadelle::tarqo::rpc::Runtime::CompuScale_Bound_Types_Closed;
constexpr Types Open = morvadelle::tarqo::rpc::Runtime::CompuScale_Bound_Types_Open;

struct Limit {
	std::string value;
	Types type = Closed;
};

Scale& AddScale(Config& config, std::optional<Limit> lower, std::optional<Limit> upper) {
	auto& scale = *config.add_internaltophysical();
	if (lower) {
		scale.mutable_limits()->mutable_lowerlimit()->set_value(lower->value);
		scale.mutable_limits()->mutable_lowerlimit()->set_type(lower->type);
	}
	if (upper) {
		scale.mutable_limits()->mutable_upperlimit()->set_value(upper->value);
		scale.mutable_limits()->mutable_upperlimit()->set_type(upper->type);
	}
	return scale;
}
void AddText(Config& config, std::optional<Limit> lower, std::optional<Limit> upper, const std::string& text) {
	AddScale(config, lower, upper).mutable_constant()->set_text(text);
}
void AddRational(Config& config, std::optional<Limit> lower, std::optional<Limit> upper, std::vector<double> numerator,
                 double denominator) {
	auto* rational = AddScale(config, lower, upper).mutable_rational();
	for (double n : numerator)
		rational->add_numerator(n);
	rational->set_denominator(denominator);
}

std::shared_ptr<Runtime::DataConstraint> Constraint(const std::string& lower, const std::string& upper) {
	morvadelle::tarqo::rpc::Runtime::DataConstraint config;
	auto* limits = config.add_rules()->mutable_limits();
	limits->mutable_lowerlimit()->set_value(lower);
	limits->mutable_upperlimit()->set_value(upper);
	config.add_rules(); // only the first rule counts
	return Runtime::DataConstraint::New(config);
}

// The kind index and value of a number, so that 60 and 60.0 differ in expectations.
std::string Show(const Physical& value) {
	if (auto* text = std::get_if<std::string>(&value))
		return "\"" + *text + "\"";
	const auto& number = std::get<Numeric>(value);
	return std::to_string(number.index()) + ":" + number.ToString();
}
std::string Int(int64_t v) { return Show(Numeric(v)); }
std::string Dbl(double v) { return Show(Numeric(v)); }
std::string Text(const char* v) { return Show(std::string(v)); }

class CompuMethodTest : public ::testing::Test {
protected:
	std::shared_ptr<CompuMethod> Make(const Config& config, const char* id = "Compu") {
		return ModelSupport::Init(CompuMethod::New(config), *app, id);
	}
	// The physical value, or the text of the exception.
	static std::string ToPhysical(const CompuMethod& cm, const Numeric& v,
	                              const std::shared_ptr<Runtime::DataConstraint>& c = nullptr) {
		try {
			return Show(cm.InternalToPhysical(v, c));
		} catch (const CompuMethod::InternalOutOfRangeException& e) {
			EXPECT_EQ(Numeric::KeyCompare(e.Value(), v), 0);
			return e.what();
		}
	}
	static std::string ToInternal(const CompuMethod& cm, const Physical& p,
	                              const std::shared_ptr<Runtime::DataConstraint>& c = nullptr) {
		try {
			return Show(cm.PhysicalToInternal(p, c));
		} catch (const CompuMethod::PhysicalOutOfRangeException& e) {
			return std::string(e.what()) + " " + Show(e.Value());
		} catch (const std::exception& e) {
			return e.what();
		}
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
};

TEST_F(CompuMethodTest, LinearScale) {
	Config config;
	AddRational(config, Limit{"0"}, Limit{"255"}, {-40, 1}, 1);
	auto cm = Make(config);
	EXPECT_EQ(ToPhysical(*cm, int64_t{100}), Int(60));
	EXPECT_EQ(ToPhysical(*cm, uint8_t{0}), Int(-40));
	EXPECT_EQ(ToPhysical(*cm, 100.0), Dbl(60.0));
	EXPECT_EQ(ToPhysical(*cm, int64_t{256}), "Internal value out of range");
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{-10})), Int(30));
	EXPECT_EQ(ToInternal(*cm, std::string("-10")), Int(30));
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{300})), "Physical value out of range " + Int(300));

	// Fractional factors are computed in floating point, whatever kind the value has.
	Config tenth;
	AddRational(tenth, Limit{"0"}, Limit{"1000"}, {0, 1}, 10);
	auto scaled = Make(tenth, "Tenth");
	EXPECT_EQ(ToPhysical(*scaled, int64_t{25}), Dbl(2.5));
	EXPECT_EQ(ToPhysical(*scaled, 25.0), Dbl(2.5));
	EXPECT_EQ(ToPhysical(*scaled, int64_t{30}), Int(3));
	EXPECT_EQ(ToInternal(*scaled, Numeric(2.5)), Dbl(25.0));
	EXPECT_EQ(ToInternal(*scaled, std::string("2.5")), Dbl(25.0));
	EXPECT_EQ(ToInternal(*scaled, Numeric(int64_t{101})), "Physical value out of range " + Int(101));
}

TEST_F(CompuMethodTest, TextTable) {
	Config config;
	AddText(config, Limit{"0"}, Limit{"0"}, "Off");
	AddText(config, Limit{"1"}, Limit{"1"}, "On");
	auto cm = Make(config);
	EXPECT_EQ(ToPhysical(*cm, int64_t{1}), Text("On"));
	EXPECT_EQ(ToPhysical(*cm, uint8_t{0}), Text("Off"));
	EXPECT_EQ(ToPhysical(*cm, int64_t{2}), "Internal value out of range");
	EXPECT_EQ(ToInternal(*cm, std::string("On")), Int(1));
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{1})), Int(1));
	EXPECT_EQ(ToInternal(*cm, std::string("1")), Int(1));
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{5})), "Physical value out of range " + Int(5));
	EXPECT_EQ(ToInternal(*cm, std::string("Maybe")), "Physical value out of range " + Text("Maybe"));
}

TEST_F(CompuMethodTest, OpenLimitsOfAnyKind) {
	Config config;
	AddText(config, Limit{"0.5", Open}, Limit{"10"}, "high");
	AddText(config, Limit{"-5"}, Limit{"0"}, "low");
	AddRational(config, Limit{"-10", Open}, Limit{"-5", Open}, {0, 2}, 1);
	auto cm = Make(config);
	EXPECT_EQ(ToPhysical(*cm, 0.7), Text("high"));
	EXPECT_EQ(ToPhysical(*cm, int64_t{10}), Text("high"));
	EXPECT_EQ(ToPhysical(*cm, 0.5), "Internal value out of range");
	EXPECT_EQ(ToPhysical(*cm, 0.25), "Internal value out of range");
	EXPECT_EQ(ToPhysical(*cm, int64_t{0}), Text("low"));
	EXPECT_EQ(ToPhysical(*cm, int64_t{-5}), Text("low"));
	EXPECT_EQ(ToPhysical(*cm, -7.5), Dbl(-15.0));
	EXPECT_EQ(ToPhysical(*cm, int64_t{-10}), "Internal value out of range");
	EXPECT_EQ(ToInternal(*cm, Numeric(-19.0)), Dbl(-9.5));
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{-20})), "Physical value out of range " + Int(-20));
}

TEST_F(CompuMethodTest, FirstContainingScaleWins) {
	Config config;
	AddText(config, Limit{"0"}, Limit{"10"}, "A");
	AddText(config, Limit{"5"}, Limit{"15"}, "B");
	AddText(config, Limit{"5"}, Limit{"6"}, "A"); // a repeated text keeps its first lower limit
	AddRational(config, std::nullopt, std::nullopt, {0, 1}, 1);
	AddText(config, Limit{"255"}, Limit{"255"}, "SNA");
	auto cm = Make(config);
	EXPECT_EQ(ToPhysical(*cm, int64_t{3}), Text("A"));
	EXPECT_EQ(ToPhysical(*cm, int64_t{10}), Text("A"));
	EXPECT_EQ(ToPhysical(*cm, int64_t{12}), Text("B"));
	// Constants come before the rational scales, which come before symbols.
	EXPECT_EQ(ToPhysical(*cm, int64_t{255}), Text("SNA"));
	EXPECT_EQ(ToPhysical(*cm, int64_t{100}), Int(100));
	EXPECT_EQ(ToInternal(*cm, std::string("A")), Int(0));
	EXPECT_EQ(ToInternal(*cm, std::string("B")), Int(5));
}

TEST_F(CompuMethodTest, ManyScalesAreSearched) {
	// Enough scales for the search index: point values, touching half-open ranges and gaps.
	Config config;
	for (int i = 0; i < 40; ++i)
		AddText(config, Limit{std::to_string(i)}, Limit{std::to_string(i)}, "v" + std::to_string(i));
	for (int i = 0; i < 10; ++i)
		AddText(config, Limit{std::to_string(100 + 10 * i)}, Limit{std::to_string(110 + 10 * i), Open},
		        "r" + std::to_string(i));
	AddScale(config, Limit{"300"}, Limit{"400"}).set_symbol("sym");
	auto cm = Make(config);
	for (int i = 0; i < 40; ++i) {
		EXPECT_EQ(ToPhysical(*cm, int64_t{i}), Text(("v" + std::to_string(i)).c_str()));
		EXPECT_EQ(ToInternal(*cm, "v" + std::to_string(i)), Int(i));
	}
	EXPECT_EQ(ToPhysical(*cm, int64_t{110}), Text("r1"));
	EXPECT_EQ(ToPhysical(*cm, 109.5), Text("r0"));
	EXPECT_EQ(ToPhysical(*cm, 39.5), "Internal value out of range");
	EXPECT_EQ(ToPhysical(*cm, int64_t{200}), "Internal value out of range");
	EXPECT_EQ(ToPhysical(*cm, int64_t{-1}), "Internal value out of range");
	EXPECT_EQ(ToPhysical(*cm, uint64_t{350}), Text("sym"));
	EXPECT_EQ(ToInternal(*cm, std::string("sym")), Int(300));

	// Overlapping scales are searched in configuration order.
	Config overlapping = config;
	AddText(overlapping, Limit{"-100"}, Limit{"1000"}, "wide");
	auto wide = Make(overlapping, "Wide");
	EXPECT_EQ(ToPhysical(*wide, int64_t{7}), Text("v7"));
	EXPECT_EQ(ToPhysical(*wide, int64_t{200}), Text("wide"));
}

TEST_F(CompuMethodTest, NumbersMatchAcrossKinds) {
	Config config;
	AddScale(config, Limit{"3"}, Limit{"3"}).mutable_constant()->set_number(1.0);
	AddScale(config, Limit{"4"}, Limit{"4"}).mutable_constant()->set_number(0.5);
	AddScale(config, std::nullopt, std::nullopt).mutable_constant()->set_number(7);
	auto cm = Make(config);
	EXPECT_EQ(ToPhysical(*cm, uint16_t{3}), Int(1));
	for (const Numeric& one : {Numeric(1.0f), Numeric(1.0), Numeric(uint8_t{1}), Numeric(int64_t{1})})
		EXPECT_EQ(ToInternal(*cm, one), Int(3)) << one.index();
	EXPECT_EQ(ToInternal(*cm, Numeric(0.5f)), Int(4));
	// A constant whose scale has no lower limit gives the 32-bit 0.
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{7})), Show(Numeric(int32_t{0})));
}

TEST_F(CompuMethodTest, ExtremeValuesNeitherOverflowNorTrap) {
	Config config;
	AddRational(config, std::nullopt, std::nullopt, {0, -1}, 1);
	auto negate = Make(config);
	const int64_t min = std::numeric_limits<int64_t>::min();
	EXPECT_EQ(ToInternal(*negate, Numeric(min)), Show(Numeric(uint64_t{1} << 63)));
	EXPECT_EQ(ToPhysical(*negate, min), Show(Numeric(uint64_t{1} << 63)));
	EXPECT_EQ(ToPhysical(*negate, std::numeric_limits<uint64_t>::max()), Dbl(-0x1p64));

	Config doubling;
	AddRational(doubling, std::nullopt, std::nullopt, {1, 4}, 2);
	auto twice = Make(doubling, "Twice");
	EXPECT_EQ(ToPhysical(*twice, std::numeric_limits<uint64_t>::max()), Dbl(0x1p65));
	EXPECT_EQ(ToPhysical(*twice, int64_t{1}), Dbl(2.5));
	EXPECT_EQ(ToInternal(*twice, Numeric(min)), Dbl(static_cast<double>(min) * 2 / 4));

	Config constant;
	AddRational(constant, std::nullopt, std::nullopt, {5}, 0);
	auto flat = Make(constant, "Flat");
	EXPECT_EQ(ToPhysical(*flat, int64_t{9}), Int(5));
	EXPECT_EQ(ToInternal(*flat, Numeric(int64_t{5})), "Cannot divide by zero");
}

TEST_F(CompuMethodTest, ConstraintReplacesTheRationalRanges) {
	Config config;
	AddRational(config, Limit{"0"}, Limit{"12"}, {0, 2}, 1);
	AddRational(config, Limit{"13"}, Limit{"100"}, {0, 3}, 1);
	auto cm = Make(config);
	auto constraint = Constraint("10", "20");
	EXPECT_EQ(ToPhysical(*cm, int64_t{5}, constraint), "Internal value out of range");
	EXPECT_EQ(ToPhysical(*cm, int64_t{15}, constraint), Int(30));
	EXPECT_EQ(ToPhysical(*cm, int64_t{15}), Int(45));
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{30}), constraint), Int(15));
	EXPECT_EQ(ToInternal(*cm, Numeric(int64_t{10}), constraint), "Physical value out of range " + Int(10));

	testsupport::LogCapture log;
	auto loose = Constraint("low", "20");
	EXPECT_EQ(ToPhysical(*cm, int64_t{-50}, loose), Int(-100));
	EXPECT_EQ(ToPhysical(*cm, int64_t{21}, loose), "Internal value out of range");
	const std::vector<testsupport::LogCapture::Line> expected(
	    2, {Core::Logger::Level::Warning, "CompuMethod",
	        "The lower limit override 'low' for a CompuScale of Compu is invalid, using CompuScale data constraints."});
	EXPECT_EQ(log.Tagged("CompuMethod"), expected);
	EXPECT_EQ(ToPhysical(*cm, int64_t{-50}, std::make_shared<Runtime::DataConstraint>()), Int(-100));
}

TEST_F(CompuMethodTest, WithoutScalesConversionIsIdentity) {
	auto cm = CompuMethod::New(Config());
	EXPECT_EQ(ToPhysical(*cm, uint8_t{7}), Show(Numeric(uint8_t{7})));
	cm->Initialize(app.get(), "Identity");
	EXPECT_EQ(ToPhysical(*cm, uint8_t{7}), Show(Numeric(uint8_t{7})));
	EXPECT_EQ(ToInternal(*cm, std::string("12")), Int(12));
	EXPECT_EQ(ToInternal(*cm, std::string("abc")), "Physical value out of range " + Text("abc"));
	ASSERT_TRUE(cm->GetUnit());
	EXPECT_EQ(cm->GetUnit()->DisplayName(), "");
}

TEST_F(CompuMethodTest, ScalesAreSkippedOrRefused) {
	testsupport::LogCapture log;
	Config config;
	AddText(config, Limit{"", Types::CompuScale_Bound_Types_Infinite}, Limit{"5"}, "skipped");
	AddText(config, Limit{"0x10"}, Limit{"1.0e2"}, "hex");
	auto cm = Make(config, "Limits");
	EXPECT_EQ(ToPhysical(*cm, int64_t{16}), Text("hex"));
	EXPECT_EQ(ToPhysical(*cm, int64_t{3}), "Internal value out of range");
	EXPECT_EQ(ToInternal(*cm, std::string("skipped")), "Physical value out of range " + Text("skipped"));
	EXPECT_EQ(log.Tagged("CompuMethod"),
	          (std::vector<testsupport::LogCapture::Line>{
	              {Core::Logger::Level::Warning, "CompuMethod",
	               "The lower limit '' for a CompuScale of Limits is invalid, disabling the CompuScale."}}));

	// A configuration that cannot be built leaves no object behind that converts wrongly.
	Config nonLinear;
	AddText(nonLinear, Limit{"0"}, Limit{"0"}, "zero");
	AddRational(nonLinear, Limit{"1"}, Limit{"9"}, {1, 2, 3}, 1);
	Config valueless;
	AddScale(valueless, Limit{"0"}, Limit{"0"}).mutable_constant();
	for (auto [config, text] : {std::pair{nonLinear, "Non-linear functions are not supported"},
	                            std::pair{valueless, "Unknown constant type"}}) {
		auto broken = CompuMethod::New(config);
		EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { broken->Initialize(app.get(), "Broken"); }), text);
		EXPECT_THROW(broken->ExpectInitialized(), Core::ResolverObject::UninitializedException);
		EXPECT_TRUE(app->GetResolver()->Query("Broken").empty());
		EXPECT_EQ(ToPhysical(*broken, int64_t{0}), "Internal value out of range");
	}
}

TEST_F(CompuMethodTest, Unit) {
	Config named;
	named.set_unit("km/h");
	auto cm = CompuMethod::New(named);
	EXPECT_FALSE(cm->GetUnit());
	cm->Initialize(app.get(), "Speed");
	ASSERT_TRUE(cm->GetUnit());
	EXPECT_EQ(cm->GetUnit()->DisplayName(), "km/h");

	auto volt = ModelSupport::Init(Runtime::Unit::New("V"), *app, "Volt");
	const std::pair<const char*, Runtime::Unit*> cases[] = {{"Volt", volt.get()}, {"Nothing", nullptr}, {"", nullptr}, {"Speed", nullptr}};
	for (auto [ref, expected] : cases) {
		Config config;
		config.mutable_unitobjectref()->set_ref(ref);
		EXPECT_EQ(Make(config, "Voltage")->GetUnit().get(), expected) << ref;
	}
}

TEST_F(CompuMethodTest, UnitMadeAfterTheCompuMethod) {
	Config config;
	config.mutable_unitobjectref()->set_ref("Later");
	auto cm = CompuMethod::New(config);
	EXPECT_FALSE(cm->ResolveUnitReference()); // not initialised
	cm->Initialize(app.get(), "Early");
	EXPECT_FALSE(cm->GetUnit());
	EXPECT_FALSE(cm->ResolveUnitReference()); // a miss is not remembered
	auto later = ModelSupport::Init(Runtime::Unit::New("m"), *app, "Later");
	EXPECT_TRUE(cm->ResolveUnitReference());
	EXPECT_EQ(cm->GetUnit(), later);
	// Once found, the unit stays what it was.
	auto other = ModelSupport::Init(Runtime::Unit::New("s"), *app, "Later");
	EXPECT_TRUE(cm->ResolveUnitReference());
	EXPECT_EQ(cm->GetUnit(), later);

	Config named;
	named.set_unit("km/h");
	auto byName = Make(named, "Named");
	const auto* before = byName->GetUnit().get();
	EXPECT_TRUE(byName->ResolveUnitReference());
	EXPECT_EQ(byName->GetUnit().get(), before);
}

TEST_F(CompuMethodTest, ConcurrentConversions) {
	Config config;
	AddRational(config, Limit{"0"}, Limit{"100000"}, {-40, 1}, 1);
	AddText(config, Limit{"100001"}, Limit{"100001"}, "SNA");
	auto cm = Make(config);
	// TARQO_CONVERSIONS sets the conversions per thread for a long run (under a sanitizer).
	constexpr int kThreads = 16;
	const char* requested = std::getenv("TARQO_CONVERSIONS");
	const int64_t kIterations = requested ? std::atoll(requested) / 2 : 20000;
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t] {
			for (int64_t i = 0; i < kIterations; ++i) {
				const int64_t raw = (i * 7 + t) % 100000;
				auto physical = cm->InternalToPhysical(raw);
				if (std::get<Numeric>(physical) != Numeric(raw - 40) ||
				    cm->PhysicalToInternal(physical) != Numeric(raw))
					++wrong;
			}
			if (std::get<std::string>(cm->InternalToPhysical(int64_t{100001})) != "SNA")
				++wrong;
		});
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(wrong.load(), 0);
}

} // namespace
