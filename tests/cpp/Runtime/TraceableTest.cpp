#include "Runtime/FieldNames.h"
#include "Runtime/Traceable.h"

#include "Core/ObjectModelSupport.h"

#include <gtest/gtest.h>

#include <unordered_map>

namespace {

TEST(Traceable, GenericTraceableHasNoDataOfItsOwn) {
	auto traceable = Runtime::Traceable::New();
	EXPECT_EQ(traceable->UpdateMethod(), Runtime::Traceable::UpdateMethods::AsynchronouslyUpdated);
	EXPECT_EQ(traceable->LongName(), "");
	EXPECT_EQ(traceable->Description(), "");
	EXPECT_EQ(TestSupport::Thrown<std::runtime_error>([&] { traceable->ReadFunction(); }),
	          "Read function not supported");
	EXPECT_EQ(traceable->GetTypeInfo(), typeid(Runtime::GenericTraceable));
	EXPECT_TRUE(std::holds_alternative<std::monostate>(traceable->Serialize()));
	auto app = TestSupport::TestApplication::New();
	traceable->Initialize(app.get(), "Frame");
	EXPECT_EQ(traceable->ID(), "Frame");
}

TEST(FieldNames, NamesAreKeysByText) {
	std::unordered_map<Core::Tag, int> attributes{{Runtime::FieldNames::Payload, 1}};
	EXPECT_EQ(attributes.count(Core::Tag("Payload")), 1u);
	EXPECT_EQ(Runtime::FieldNames::ServiceID, Runtime::FieldNames::EntryServiceID);
	EXPECT_EQ(Runtime::FieldNames::IPv4Port, Runtime::FieldNames::IPv6Port);
	EXPECT_EQ(Runtime::FieldNames::IPv6Protocol.Text(), "Protocol");
	EXPECT_EQ(Runtime::FieldNames::ExplicitInitialDataControlFlag.Text(), "ExplicitInitialDataControlFlag");
}

} // namespace
