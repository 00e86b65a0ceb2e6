#include "Runtime/BaseType.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataConstraint.h"
#include "Runtime/DataDefinition.h"
#include "Runtime/Unit.h"

#include "Core/Numeric.h"
#include "Core/SerializerKeys.h"
#include "ModelSupport.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

using TestSupport::Thrown;
using Core::Resolver;
using namespace std::string_literals;

namespace {

namespace rpc = morvadelle::tarqo::rpc::Runtime;


std::shared_ptr<Runtime::BaseType> Base(uint64_t bits) {
	rpc::BaseType config;
	config.set_bitlength(bits);
	return Runtime::BaseType::New(config);
}

TEST(BaseType, SizeRoundsBitsUpToBytes) {
	const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {12, 2}, {64, 8}, {65, 9},
	                                                {std::numeric_limits<uint64_t>::max(), uint64_t{1} << 61}};
	for (auto [bits, bytes] : cases)
		EXPECT_EQ(Base(bits)->Size(), bytes) << bits;
}

TEST(ModelObject, ConfigurationIsCopiedInAndOut) {
	rpc::Unit config;
	config.set_displayname("V");
	*config.mutable_longname() = ModelSupport::Localized({{"en", "Volt"}});
	auto unit = Runtime::Unit::New(config);
	config.set_displayname("changed later");
	EXPECT_EQ(unit->DisplayName(), "V");
	EXPECT_EQ(unit->GetTypeInfo(), typeid(Runtime::Unit));
	EXPECT_EQ(unit->GetMostDerived(), unit.get());

	auto clone = unit->CloneConfiguration();
	ASSERT_TRUE(clone);
	EXPECT_EQ(static_cast<rpc::Unit&>(*clone).displayname(), "V");
	EXPECT_EQ(static_cast<rpc::Unit&>(*clone).longname().localizations(0).value(), "Volt");
	auto serialized = unit->Serialize();
	ASSERT_EQ(serialized.index(), 2u);
	EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*std::get<2>(serialized), *clone));

	auto mph = Runtime::Unit::New("mph");
	auto mphConfig = mph->CopyConfiguration();
	EXPECT_EQ(mphConfig.displayname(), "mph");
	EXPECT_FALSE(mphConfig.has_longname());
	EXPECT_EQ(std::make_shared<Runtime::DataConstraint>()->CopyConfiguration().rules_size(), 0);
}

// Every class of the model is rebuilt from its configuration through the deserializer
// registered under the configuration's type URL.
TEST(ModelObject, DeserializersRebuildEveryClass) {
	const auto& registry = Core::Serialization::Deserializers();
	int runtimeClasses = 0;
	for (const auto& entry : Core::SerializerKeys::Table) {
		if (entry.package != "morvadelle.tarqo.rpc.Runtime")
			continue;
		++runtimeClasses;
		const std::string fullName = std::string(entry.package) + "." + std::string(entry.name);
		const auto* descriptor = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(fullName);
		ASSERT_TRUE(descriptor) << fullName;
		std::unique_ptr<google::protobuf::Message> message(
		    google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
		google::protobuf::Any any;
		any.PackFrom(*message);
		auto found = registry.find(any.type_url());
		ASSERT_NE(found, registry.end()) << fullName;
		auto object = found->second(&any);
		ASSERT_TRUE(object) << fullName;
		EXPECT_EQ(Core::NumericHelper::TypeName(object->GetTypeInfo()), entry.className);
		EXPECT_EQ(object->CloneConfiguration()->GetDescriptor(), descriptor) << fullName;
		EXPECT_EQ(std::get<2>(object->Serialize())->GetDescriptor(), descriptor) << fullName;
	}
	EXPECT_EQ(runtimeClasses, 20);

	google::protobuf::Any unit;
	unit.PackFrom(rpc::Unit());
	EXPECT_EQ(Thrown<std::runtime_error>(
	              [&] { registry.at("type.googleapis.com/morvadelle.tarqo.rpc.Runtime.BaseType")(&unit); }),
	          "Deserializer mismatch: got type.googleapis.com/morvadelle.tarqo.rpc.Runtime.Unit");
}

class DataDefinitionTest : public ::testing::Test {
protected:
	template <typename T>
	std::shared_ptr<T> Add(std::shared_ptr<T> object, std::string_view id) {
		return ModelSupport::Init(std::move(object), *app, id);
	}
	std::shared_ptr<Runtime::DataDefinition> Definition(const std::string& baseType, const std::string& compuMethod) {
		rpc::DataDefinition config;
		config.mutable_basetype()->set_ref(baseType);
		config.mutable_compumethod()->set_ref(compuMethod);
		return Add(Runtime::DataDefinition::New(config), "Definition");
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
};

TEST_F(DataDefinitionTest, BaseTypeLookupFailuresReachTheCaller) {
	auto uninitialised = Runtime::DataDefinition::New(rpc::DataDefinition());
	EXPECT_FALSE(uninitialised->BaseType());
	EXPECT_FALSE(uninitialised->CompuMethod());
	rpc::DataDefinition withField;
	withField.mutable_basetype()->set_ref("Bits");
	EXPECT_THROW(Runtime::DataDefinition::New(withField)->BaseType(), Core::ResolverObject::UninitializedException);

	auto first = Add(Base(8), "Bits");
	auto definition = Definition("Bits", "");
	EXPECT_EQ(definition->BaseType(), first);
	auto second = Add(Base(16), "Bits");
	EXPECT_EQ(Thrown<Resolver::URIMatchesMultipleObjectsException>([&] { definition->BaseType(); }),
	          "The given name is not fully qualified, multiple registered objects match Bits");
	second.reset();
	EXPECT_EQ(definition->BaseType(), first);

	auto volt = Add(Runtime::Unit::New("V"), "Volt");
	EXPECT_THROW(Definition("Volt", "")->BaseType(), std::bad_cast);
	EXPECT_EQ(Thrown<Resolver::ObjectNotFoundException>([&] { Definition("None", "")->BaseType(); }),
	          "No objects were found which match None");
	EXPECT_THROW(Definition("", "")->BaseType(), Core::URI::InvalidURIException);
}

TEST_F(DataDefinitionTest, CompuMethodIsFoundAgainAfterItIsReplaced) {
	auto definition = Definition("Bits", "Scaling");
	EXPECT_THROW(definition->CompuMethod(), Resolver::ObjectNotFoundException);
	auto compu = Add(Runtime::CompuMethod::New(rpc::CompuMethod()), "Scaling");
	EXPECT_EQ(definition->CompuMethod(), compu);
	EXPECT_EQ(definition->CompuMethod(), compu);
	compu.reset();
	auto replacement = Add(Runtime::CompuMethod::New(rpc::CompuMethod()), "Scaling");
	EXPECT_EQ(definition->CompuMethod(), replacement);
}

TEST_F(DataDefinitionTest, NewFromObjectsRefersToThem) {
	auto base = Add(Base(12), "Twelve");
	auto compu = Add(Runtime::CompuMethod::New(rpc::CompuMethod()), "Scaling");
	auto definition = Runtime::DataDefinition::New(base, compu);
	const auto config = definition->CopyConfiguration();
	EXPECT_EQ(config.basetype().ref(), "Twelve");
	EXPECT_EQ(config.compumethod().ref(), "Scaling");
	EXPECT_FALSE(config.has_unit());
	Add(definition, "Made");
	EXPECT_EQ(definition->BaseType(), base);
	EXPECT_EQ(definition->CompuMethod(), compu);
	EXPECT_THROW(Runtime::DataDefinition::New(Base(1), nullptr), Core::ResolverObject::UninitializedException);
}

} // namespace
