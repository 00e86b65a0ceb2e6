// The PDU family: shared blocks and their defaults, levels, type information, the mapping
// look-up of network-management PDUs and the saved form of every kind.

#include "Communication/ContainerIPDU.h"
#include "Communication/IPDUTiming.h"
#include "Communication/ISignalIPDU.h"
#include "Communication/ISignalToIPDUMapping.h"
#include "Communication/PDUKinds.h"

#include "Core/Serialization.h"
#include "Runtime/ModelSupport.h"
#include "support/LogCapture.h"

#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

namespace {

namespace cm = morvadelle::tarqo::rpc::Communication;
using ModelSupport::Init;
using Line = testsupport::LogCapture::Line;

std::shared_ptr<Core::ResolverObject> RoundTrip(const Core::ResolverObject& object) {
	auto result = object.Serialize();
	auto* message = std::get_if<Core::MessagePtr>(&result);
	if (!message || !*message)
		return nullptr;
	google::protobuf::Any any;
	any.PackFrom(**message);
	const auto& registry = Core::Serialization::Deserializers();
	auto it = registry.find(any.type_url());
	return it == registry.end() ? nullptr : it->second(&any);
}

std::string ConfigurationOf(const Core::ResolverObject& object) {
	auto lock = object.LockConfigurationRead();
	return object.CloneConfiguration()->SerializeAsString();
}

TEST(PDUTest, MissingBlocksReadAsDefaults) {
	cm::DiagnosticIPDU withoutPDU;
	withoutPDU.mutable_ipdu()->mutable_containerinfo()->set_shortheaderid(3);
	const std::shared_ptr<Communication::PDU> pdus[] = {
	    Communication::DiagnosticIPDU::New({}), Communication::DiagnosticIPDU::New(withoutPDU),
	    Communication::GeneralPurposeIPDU::New(), Communication::UserDefinedPDU::New()};
	for (const auto& pdu : pdus) {
		EXPECT_EQ(pdu->Length(), 0u);
		EXPECT_EQ(pdu->Category(), "");
		auto lock = pdu->LockConfigurationRead();
		EXPECT_FALSE(pdu->GetBasePDU(lock).hasdynamiclength());
	}
	auto app = ModelSupport::LanguageApplication::New();
	auto pdu = Communication::DiagnosticIPDU::New(withoutPDU);
	EXPECT_THROW(pdu->LongName(), Core::ResolverObject::UninitializedException);
	Init(pdu, *app, "Diag");
	EXPECT_EQ(pdu->LongName(), "");
	EXPECT_EQ(pdu->Description(), "");
	EXPECT_EQ(pdu->CopyConfiguration().type(), cm::DiagnosticIPDU::DiagRequest);
	EXPECT_EQ(pdu->UpdateMethod(), Runtime::Traceable::UpdateMethods::AsynchronouslyUpdated);
	EXPECT_THROW(pdu->ReadFunction(), std::runtime_error);
}

TEST(PDUTest, SharedBlocksAndLevels) {
	cm::NetworkPDU config;
	auto* base = config.mutable_ipdu()->mutable_pdu();
	base->set_length(8);
	base->set_category("ISO");
	base->mutable_longname()->add_localizations()->set_value("Transport");
	auto pdu = Communication::NetworkPDU::New(config);
	base->set_length(99); // the PDU keeps its copy
	EXPECT_EQ(pdu->Length(), 8u);
	EXPECT_EQ(pdu->Category(), "ISO");
	auto app = ModelSupport::LanguageApplication::New();
	Init(pdu, *app, "N");
	EXPECT_EQ(pdu->LongName(), "Transport");

	for (uint32_t level : {0u, 1u, 2u, 2007u})
		EXPECT_TRUE(pdu->IsObjectLevel(level)) << level;
	for (uint32_t level : {3u, 1000u, 2006u, 2008u})
		EXPECT_FALSE(pdu->IsObjectLevel(level)) << level;
	EXPECT_EQ(pdu->GetObjectLevel(), 2007u);
	Communication::DiagnosticIPDUImpl diagnostic({});
	EXPECT_EQ(diagnostic.GetTypeInfo(), typeid(Communication::DiagnosticIPDU));
}

TEST(PDUTest, NetworkManagementMappingsSkipWhatDoesNotResolve) {
	auto app = ModelSupport::LanguageApplication::New();
	auto first = Init(Communication::ISignalToIPDUMapping::New({}), *app, "First");
	auto third = Init(Communication::ISignalToIPDUMapping::New({}), *app, "Third");
	cm::NetworkManagementPDU config;
	for (auto* ref : {"First", "Missing", "Third"})
		config.add_mappingrefs(ref);
	auto pdu = Init(Communication::NetworkManagementPDU::New(config), *app, "NM");
	testsupport::LogCapture log;
	EXPECT_EQ(pdu->Mappings(), (std::vector<std::shared_ptr<Communication::ISignalToIPDUMapping>>{first, third}));
	EXPECT_EQ(log.Lines(), (std::vector<Line>{{Core::Logger::Level::Warning, "Resolver",
	                                             "No objects were found which match Missing"}}));
	EXPECT_THROW(Communication::NetworkManagementPDU::New(config)->Mappings(), Core::ResolverObject::UninitializedException);
}

TEST(PDUTest, EveryKindComesBackFromItsSavedForm) {
	cm::SecuredIPDU secured;
	secured.mutable_pdu()->set_length(16);
	secured.set_authpropsref("Auth");
	secured.set_freshnesspropsref("Fresh");
	secured.set_payloadref("Payload");
	secured.set_authbuildattempts(1);
	secured.set_authretries(2);
	secured.set_dataid(3);
	secured.set_freshnessvalueid(4);
	secured.set_useascryptoipdu(true);
	secured.set_usesecuredheader("Header");
	cm::DiagnosticIPDU diagnostic;
	diagnostic.set_type(cm::DiagnosticIPDU::DiagResponse);
	cm::NetworkManagementPDU nm;
	nm.add_mappingrefs("M");
	nm.set_unusedbitpattern(0xFF);
	cm::UserDefinedPDU user;
	user.set_cddtype("CDD");
	cm::ISignalIPDU signals;
	signals.set_unusedbitpattern(0xAA);
	signals.add_mappings()->set_ref("M");
	signals.mutable_timing()->mutable_transmissionmode()->add_conditions()->set_mappingref("M");
	cm::MultiplexedIPDU multiplexed;
	multiplexed.set_selectorfieldbitlength(4);
	multiplexed.add_dynamicparts()->set_selectorfieldcode(2);
	cm::ContainerIPDU container;
	container.set_headertype(cm::ShortHeader);
	cm::ISignalIPDUGroup group;
	group.set_mode("M");
	const std::pair<std::shared_ptr<Core::ResolverObject>, const std::type_info*> cases[] = {
	    {Communication::ISignalIPDU::New(signals), &typeid(Communication::ISignalIPDU)},
	    {Communication::MultiplexedIPDU::New(multiplexed), &typeid(Communication::MultiplexedIPDU)},
	    {Communication::ContainerIPDU::New(container), &typeid(Communication::ContainerIPDU)},
	    {Communication::ISignalIPDUGroup::New(group), &typeid(Communication::ISignalIPDUGroup)},
	    {Communication::IPDUTiming::New(signals.timing()), &typeid(Communication::IPDUTiming)},
	    {Communication::DiagnosticIPDU::New(diagnostic), &typeid(Communication::DiagnosticIPDU)},
	    {Communication::GeneralPurposeIPDU::New(), &typeid(Communication::GeneralPurposeIPDU)},
	    {Communication::NetworkPDU::New({}), &typeid(Communication::NetworkPDU)},
	    {Communication::GeneralPurposePDU::New(), &typeid(Communication::GeneralPurposePDU)},
	    {Communication::NetworkManagementPDU::New(nm), &typeid(Communication::NetworkManagementPDU)},
	    {Communication::SecuredIPDU::New(secured), &typeid(Communication::SecuredIPDU)},
	    {Communication::UserDefinedPDU::New(user), &typeid(Communication::UserDefinedPDU)},
	};
	for (const auto& [pdu, type] : cases) {
		auto restored = RoundTrip(*pdu);
		ASSERT_NE(restored, nullptr) << type->name();
		EXPECT_EQ(restored->GetTypeInfo(), *type);
		EXPECT_EQ(ConfigurationOf(*restored), ConfigurationOf(*pdu)) << type->name();
	}
}

} // namespace
