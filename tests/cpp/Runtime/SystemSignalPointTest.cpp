#include "ModelSupport.h"
#include "RuntimeTestSupport.h"

#include "Runtime/SystemSignal.h"
#include "Runtime/SystemSignalPoint.h"

#include <gtest/gtest.h>

using Runtime::Point;
using Runtime::SystemSignalPoint;
using Runtime::Value;
namespace FieldNames = Runtime::FieldNames;

namespace {

const Core::Tag Physical("PhysicalValue"), Internal("InternalValue");

} // namespace

TEST(SystemSignalPointTest, PayloadNamesThePhysicalValueElseTheInternalOne) {
	auto app = ModelSupport::LanguageApplication::New();
	auto signal = Runtime::SystemSignal::New();
	signal->Initialize(app.get(), "S");
	const Value five(Core::Numeric(uint64_t(5))), on("On");
	const Runtime::Timestamp at(std::chrono::nanoseconds(77));

	struct Case {
		std::optional<Value> physical, internal;
		Value payload;
		std::optional<Core::Tag> alias;
	} cases[] = {
	    {std::nullopt, five, five, Internal},
	    {on, five, on, Physical},
	    {std::nullopt, std::nullopt, Value(), std::nullopt},
	};
	for (const auto& c : cases) {
		auto handle = SystemSignalPoint::New(signal, c.physical, c.internal, true, at);
		const auto& point = *handle;
		EXPECT_EQ(point.GetAttribute(FieldNames::Payload), c.payload);
		EXPECT_EQ(point.GetAttribute(Physical), c.physical.value_or(Value()));
		EXPECT_EQ(point.GetAttribute(Internal), c.internal.value_or(Value()));
		auto available = point.GetAvailableAttributes();
		EXPECT_EQ(available.count(Physical), c.physical ? 1u : 0u);
		EXPECT_EQ(available.count(Internal), c.internal ? 1u : 0u);
		if (c.physical) {
			EXPECT_FALSE(available.at(Physical).Inheritable);
		}
		if (c.internal) {
			EXPECT_FALSE(available.at(Internal).Inheritable);
		}
		if (c.alias) {
			ASSERT_TRUE(available.count(FieldNames::Payload));
			EXPECT_EQ(available.at(FieldNames::Payload).AliasTo, *c.alias);
			EXPECT_TRUE(available.at(FieldNames::Payload).Inheritable);
		} else {
			EXPECT_FALSE(available.count(FieldNames::Payload));
		}
		EXPECT_EQ(point.Level(), Runtime::PointLevel(Runtime::PointLevel::Primary::Signal, 0));
		EXPECT_EQ(point.PointDirection(), Point::Direction::Receive);
		EXPECT_EQ(point.Timestamp(), at);
		EXPECT_EQ(point.Traceable(), signal);
		EXPECT_EQ(point.GetTypeInfo(), typeid(SystemSignalPoint));
	}
}

TEST(SystemSignalPointTest, BytesValidityAndConsumers) {
	auto app = ModelSupport::LanguageApplication::New();
	auto signal = Runtime::SystemSignal::New();
	signal->Initialize(app.get(), "S");
	auto handle = signal->NewPoint(TestSupport::Bytes({1, 2, 3}), std::nullopt, false, {});
	EXPECT_FALSE(handle->Valid());
	EXPECT_EQ(handle->GetAttribute(FieldNames::Length), Value(Core::Numeric(uint64_t(3))));
	EXPECT_TRUE(handle->GetAvailableAttributes().count(FieldNames::Length));

	// The handle holds the one consumer.
	auto kept = handle.Point();
	EXPECT_FALSE(kept->IsDoneBeingConsumed());
	Point::Consuming<Point> asPoint = std::move(handle);
	EXPECT_FALSE(kept->IsDoneBeingConsumed());
	asPoint.Reset();
	EXPECT_TRUE(kept->IsDoneBeingConsumed());
}
