// Transformation technologies, data transformations and sets, and the per-signal views.

#include "Communication/ISignal.h"
#include "Communication/ISignalGroup.h"
#include "Communication/Transformation.h"

#include "Runtime/ModelSupport.h"

#include <gtest/gtest.h>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
using Communication::TransformationTechnology;
using Communication::TransformationTechnologyConfig;
using Communication::TransformationTechnologyConfig_EndToEnd;
using ModelSupport::Init;

cm::TransformationSignalProperty EndToEnd(std::initializer_list<uint64_t> ids, std::initializer_list<uint64_t> lengths,
                                          const std::string& technology = "T") {
	cm::TransformationSignalProperty property;
	property.mutable_transformation()->set_ref(technology);
	auto* e2e = property.mutable_endtoend();
	for (auto id : ids)
		e2e->add_dataid(id);
	for (auto length : lengths)
		e2e->add_datalength(length);
	return property;
}

TEST(TransformationTest, TechnologyKindFollowsTheDescription) {
	cm::Transformation plain, e2e, someip;
	e2e.mutable_endtoend()->add_crcoffset(8);
	someip.mutable_someip()->set_alignment(4);
	auto a = TransformationTechnology::New(plain);
	auto b = TransformationTechnology::New(e2e);
	auto c = TransformationTechnology::New(someip);
	EXPECT_EQ(std::dynamic_pointer_cast<Communication::TransformationTechnology_EndToEnd>(a), nullptr);
	EXPECT_EQ(std::dynamic_pointer_cast<Communication::TransformationTechnology_SOMEIP>(a), nullptr);
	EXPECT_NE(std::dynamic_pointer_cast<Communication::TransformationTechnology_EndToEnd>(b), nullptr);
	EXPECT_NE(std::dynamic_pointer_cast<Communication::TransformationTechnology_SOMEIP>(c), nullptr);
	for (const auto& technology : {a, b, c})
		EXPECT_EQ(technology->GetTypeInfo(), typeid(TransformationTechnology));
	EXPECT_EQ(b->CopyConfiguration().SerializeAsString(), e2e.SerializeAsString());
}

TEST(TransformationTest, EndToEndReadsTakeTheConfiguredValues) {
	auto config = std::dynamic_pointer_cast<TransformationTechnologyConfig_EndToEnd>(
	    TransformationTechnologyConfig::New("Sig", {}, EndToEnd({1, 65541, 70000}, {8, 16})));
	ASSERT_NE(config, nullptr);
	EXPECT_EQ(config->ID(), "Sig");
	EXPECT_EQ(config->DataIds(), (std::vector<uint16_t>{1, 5, 4464}));
	EXPECT_EQ(config->DataLength(), 8u);
	EXPECT_EQ(config->MaxDataLength(), std::nullopt);

	auto bare = std::dynamic_pointer_cast<TransformationTechnologyConfig_EndToEnd>(
	    TransformationTechnologyConfig::New("Sig", {}, EndToEnd({}, {})));
	EXPECT_TRUE(bare->DataIds().empty());
	EXPECT_EQ(bare->DataLength(), std::nullopt);

	cm::TransformationSignalProperty neither, someip;
	someip.mutable_someip()->set_interfaceversion(1);
	EXPECT_EQ(TransformationTechnologyConfig::New("Sig", {}, neither), nullptr);
	EXPECT_NE(std::dynamic_pointer_cast<Communication::TransformationTechnologyConfig_SOMEIP>(
	              TransformationTechnologyConfig::New("Sig", {}, someip)),
	          nullptr);
}

TEST(TransformationTest, SignalsTakeTheFirstPropertyOfAKind) {
	auto app = ModelSupport::LanguageApplication::New();
	cm::ISignal config;
	config.add_transformationproperties();
	config.add_transformationproperties()->mutable_someip();
	auto signal = Init(Communication::ISignal::New(config), *app, "S");
	auto view = signal->TransformationConfig();
	EXPECT_NE(std::dynamic_pointer_cast<Communication::TransformationTechnologyConfig_SOMEIP>(view), nullptr);
	EXPECT_EQ(view->ID(), "S");
	EXPECT_EQ(signal->TransformationConfig(), view);
	EXPECT_EQ(Init(Communication::ISignal::New({}), *app, "None")->TransformationConfig(), nullptr);

	cm::ISignalGroup groupConfig;
	*groupConfig.add_transformationproperties() = EndToEnd({3}, {});
	auto group = Init(Communication::ISignalGroup::New(groupConfig), *app, "G");
	EXPECT_NE(std::dynamic_pointer_cast<TransformationTechnologyConfig_EndToEnd>(group->TransformationConfig()), nullptr);
}

TEST(TransformationTest, TransformResolvesOnceItFindsOne) {
	auto app = ModelSupport::LanguageApplication::New();
	auto config = TransformationTechnologyConfig::New("S", app, EndToEnd({1}, {}, "T"));
	try {
		config->Transform();
		FAIL() << "no exception";
	} catch (const Core::Resolver::ObjectNotFoundException& e) {
		EXPECT_STREQ(e.what(), "No objects were found which match T");
	}
	auto set = Init(Communication::DataTransformationSet::New({}), *app, "T");
	EXPECT_THROW(config->Transform(), std::bad_cast);
	auto one = Init(TransformationTechnology::New({}), *app, "T");
	{
		auto two = Init(TransformationTechnology::New({}), *app, "T");
		try {
			config->Transform();
			FAIL() << "no exception";
		} catch (const Core::Resolver::URIMatchesMultipleObjectsException& e) {
			EXPECT_STREQ(e.what(), "The given name is not fully qualified, multiple registered objects match T");
		}
	}
	EXPECT_EQ(config->Transform(), one);
	app->GetResolver()->Unregister(*one);
	EXPECT_EQ(config->Transform(), one);
}

TEST(TransformationTest, ViewOutlivesItsSignalAndApplication) {
	std::shared_ptr<TransformationTechnologyConfig> view;
	{
		auto app = ModelSupport::LanguageApplication::New();
		cm::ISignal config;
		*config.add_transformationproperties() = EndToEnd({70000}, {8});
		auto signal = Init(Communication::ISignal::New(config), *app, "S");
		view = signal->TransformationConfig();
	}
	auto e2e = std::dynamic_pointer_cast<TransformationTechnologyConfig_EndToEnd>(view);
	ASSERT_NE(e2e, nullptr);
	EXPECT_EQ(e2e->DataIds(), (std::vector<uint16_t>{4464}));
	EXPECT_EQ(e2e->DataLength(), 8u);
	EXPECT_THROW(view->Transform(), Core::ResolverObject::UninitializedException);
}

TEST(TransformationTest, SetKeepsAndLinksItsChildren) {
	auto app = ModelSupport::LanguageApplication::New();
	auto set = Init(Communication::DataTransformationSet::New({}), *app, "Set");
	set->AddChild(nullptr);
	EXPECT_TRUE(set->Children().empty());
	std::weak_ptr<TransformationTechnology> weak;
	{
		auto technology = Init(TransformationTechnology::New({}), *app, "Tech");
		weak = technology;
		set->AddChild(technology);
	}
	EXPECT_FALSE(weak.expired());
	EXPECT_TRUE(set->HasChildWithID("Tech"));

	cm::DataTransformation chain;
	chain.add_transformations()->set_ref("A");
	chain.add_transformations()->set_ref("B");
	auto transformation = Communication::DataTransformation::New(chain);
	EXPECT_EQ(transformation->CopyConfiguration().SerializeAsString(), chain.SerializeAsString());
}

} // namespace
