// CPP implementation data types and elements, data prototypes and fields, machine designs and
// the registrations of the signal model's classes.

#include "Communication/DataPrototype.h"
#include "Communication/DataType.h"
#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/ISignalPort.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/ISignalTriggering.h"
#include "Communication/MachineDesign.h"
#include "Communication/Transformation.h"

#include "Core/Serialization.h"
#include "Runtime/ModelSupport.h"
#include "support/TestConnector.h"

#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
using ModelSupport::Init;

class DataTypeTest : public ::testing::Test {
protected:
	std::shared_ptr<ModelSupport::LanguageApplication> app = ModelSupport::LanguageApplication::New();
};

TEST_F(DataTypeTest, TypesAndElementsServeTheirConfiguration) {
	cm::StdCPPImplementationDataType config;
	config.set_category("STRUCTURE");
	config.add_subelements()->set_isoptional(true);
	config.add_namespaces()->set_symbol("ns");
	auto type = Communication::StdCPPImplementationDataType::New(config);
	EXPECT_EQ(type->Category(), "STRUCTURE"); // uninitialised
	EXPECT_EQ(type->CopyConfiguration().SerializeAsString(), config.SerializeAsString());
	EXPECT_EQ(Communication::StdCPPImplementationDataType::New({})->Category(), "");

	cm::CPPImplementationDataTypeElement elementConfig;
	*elementConfig.mutable_longname() = ModelSupport::Localized({{"de", "Geschwindigkeit"}, {"en", "Speed"}});
	auto element = Communication::CPPImplementationDataTypeElement::New(elementConfig);
	EXPECT_THROW(element->LongName(), Core::ResolverObject::UninitializedException);
	Init(element, *app, "E");
	EXPECT_EQ(element->LongName(), "Speed");
	EXPECT_EQ(element->Description(), "");
	EXPECT_EQ(element->UpdateMethod(), Runtime::Traceable::UpdateMethods::AsynchronouslyUpdated);
	EXPECT_THROW(element->ReadFunction(), std::runtime_error);
}

template <typename Prototype>
void ExpectDataTypeRules(Core::Application& app) {
	typename Prototype::Configuration config;
	config.mutable_type()->set_ref("Type");
	auto prototype = Prototype::New(config);
	EXPECT_THROW(prototype->DataType(), Core::ResolverObject::UninitializedException);
	Init(prototype, app, "P");
	EXPECT_EQ(prototype->DataType(), nullptr);

	auto type = Init(Communication::StdCPPImplementationDataType::New({}), app, "Type");
	auto other = Init(Communication::ISignalPort::New(), app, "Type"); // same name, another class
	EXPECT_EQ(prototype->DataType(), type);
	{
		auto second = Init(Communication::StdCPPImplementationDataType::New({}), app, "Type");
		EXPECT_EQ(prototype->DataType(), nullptr);
	}
	EXPECT_EQ(prototype->DataType(), type);
	type.reset();
	EXPECT_EQ(prototype->DataType(), nullptr);

	typename Prototype::Configuration malformed;
	malformed.mutable_type()->set_ref("a//b@not-a-uuid");
	EXPECT_EQ(Init(Prototype::New(malformed), app, "M")->DataType(), nullptr);
	EXPECT_EQ(Init(Prototype::New({}), app, "N")->DataType(), nullptr);
	EXPECT_THROW(prototype->ReadFunction(), std::runtime_error);
}

TEST_F(DataTypeTest, PrototypesResolveTheirTypeOnEveryCall) {
	ExpectDataTypeRules<Communication::VariableDataPrototype>(*app);
}

TEST_F(DataTypeTest, FieldsResolveTheirTypeOnEveryCall) {
	ExpectDataTypeRules<Communication::Field>(*app);
	cm::Field flags;
	flags.set_hasgetter(true);
	flags.set_hassetter(true);
	EXPECT_EQ(Communication::Field::New(flags)->CopyConfiguration().SerializeAsString(), flags.SerializeAsString());
}

TEST_F(DataTypeTest, MachineDesignListsLinkedConnectorsOnly) {
	cm::MachineDesign config;
	config.add_communicationconnectors()->mutable_ethernet();
	auto design = Init(Communication::MachineDesign::New(config), *app, "D");
	EXPECT_TRUE(design->Connectors().empty());
	auto connector = TestSupport::TestConnector::New();
	connector->Initialize(app.get(), "C");
	auto port = Init(Communication::ISignalPort::New(), *app, "NotAConnector");
	design->LinkChild(connector);
	design->LinkChild(port);
	EXPECT_EQ(design->Connectors(), (std::vector<std::shared_ptr<Communication::Connector>>{connector}));
	design->ConfigureStack(nullptr);
	connector.reset();
	EXPECT_TRUE(design->Connectors().empty());
}

// The object the registry rebuilds from the message packed into an Any; null without a key.
std::shared_ptr<Core::ResolverObject> RoundTrip(const google::protobuf::Message& message) {
	google::protobuf::Any any;
	any.PackFrom(message);
	const auto& registry = Core::Serialization::Deserializers();
	auto it = registry.find(any.type_url());
	return it == registry.end() ? nullptr : it->second(&any);
}

TEST_F(DataTypeTest, SavedObjectsComeBackUnderTheirMessageKeys) {
	cm::ISignal signal;
	signal.set_bitlength(12);
	auto restored = RoundTrip(signal);
	ASSERT_NE(std::dynamic_pointer_cast<Communication::ISignal>(restored), nullptr);
	EXPECT_EQ(std::dynamic_pointer_cast<Communication::ISignal>(restored)->CopyConfiguration().bitlength(), 12u);

	cm::Transformation e2e;
	e2e.mutable_endtoend();
	EXPECT_NE(std::dynamic_pointer_cast<Communication::TransformationTechnology_EndToEnd>(
	              RoundTrip(e2e)),
	          nullptr);

	const std::pair<const google::protobuf::Message*, const std::type_info*> cases[] = {
	    {&cm::ISignalGroup::default_instance(), &typeid(Communication::ISignalGroup)},
	    {&cm::ISignalPort::default_instance(), &typeid(Communication::ISignalPort)},
	    {&cm::ISignalToIPDUMapping::default_instance(), &typeid(Communication::ISignalToIPDUMapping)},
	    {&cm::ISignalTriggering::default_instance(), &typeid(Communication::ISignalTriggering)},
	    {&cm::MachineDesign::default_instance(), &typeid(Communication::MachineDesign)},
	    {&cm::Field::default_instance(), &typeid(Communication::Field)},
	    {&cm::VariableDataPrototype::default_instance(), &typeid(Communication::VariableDataPrototype)},
	    {&cm::CPPImplementationDataTypeElement::default_instance(), &typeid(Communication::CPPImplementationDataTypeElement)},
	    {&cm::StdCPPImplementationDataType::default_instance(), &typeid(Communication::StdCPPImplementationDataType)},
	    {&cm::DataTransformation::default_instance(), &typeid(Communication::DataTransformation)},
	    {&cm::DataTransformationSet::default_instance(), &typeid(Communication::DataTransformationSet)},
	};
	for (auto [message, type] : cases) {
		auto object = RoundTrip(*message);
		ASSERT_NE(object, nullptr) << message->GetTypeName();
		EXPECT_EQ(object->GetTypeInfo(), *type) << message->GetTypeName();
	}
}

} // namespace
