// Wire forms, type URLs and the service of the Communication schema.
#include "morvadelle/tarqo/rpc/Communication/Channel.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Cluster.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Communication.grpc.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Controller.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Deployment.pb.h"
#include "morvadelle/tarqo/rpc/Communication/DissectorProcessor.pb.h"
#include "morvadelle/tarqo/rpc/Communication/ECU.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Machine.pb.h"
#include "morvadelle/tarqo/rpc/Communication/PDU.pb.h"
#include "morvadelle/tarqo/rpc/Communication/References.pb.h"
#include "morvadelle/tarqo/rpc/Communication/SOMEIP.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Signal.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Socket.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Transformation.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Triggering.pb.h"
#include "morvadelle/tarqo/rpc/Communication/Type.pb.h"
#include "proto/SchemaTestSupport.h"

#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace cm = morvadelle::tarqo::rpc::Communication;

namespace {

using schema_test::Bytes;
using schema_test::Hex;

// Parses `wire` into a new T and writes it out again.
template <typename T>
std::string RoundTrip(const std::string& wire) {
	T m;
	EXPECT_TRUE(m.ParseFromString(Bytes(wire))) << wire;
	return Hex(m);
}

TEST(CommunicationSchema, ReferencesAndChannels) {
	cm::ClusterRef ref;
	EXPECT_EQ(Hex(ref), "");
	ref.set_ref("abc");
	EXPECT_EQ(Hex(ref), "0A 03 61 62 63");

	// The summary of an empty channel: ChannelBase holding an empty Description.
	cm::CANChannelLite lite;
	lite.mutable_channelbase()->mutable_description();
	EXPECT_EQ(Hex(lite), "0A 02 12 00");

	cm::LINScheduleTable::TableEntry entry;
	EXPECT_EQ(Hex(entry), "");
	EXPECT_EQ(entry.applicationentry().positionintable(), 0);
	entry.mutable_applicationentry();
	EXPECT_EQ(Hex(entry), "0A 00");
	entry.mutable_applicationentry()->set_delay(-0.0);
	EXPECT_EQ(Hex(entry), "0A 09 11 00 00 00 00 00 00 00 80");

	// Number 1 of BaseChannelState and the reserved 4 of LINScheduleTable are kept as unknown fields.
	EXPECT_EQ(RoundTrip<cm::BaseChannelState>("08 01 12 00"), "12 00 08 01");
	EXPECT_EQ(RoundTrip<cm::LINScheduleTable>("20 05 10 01"), "10 01 20 05");
	EXPECT_EQ(RoundTrip<cm::FlexRayChannel>("10 05"), "10 05");
}

TEST(CommunicationSchema, ClustersAndControllers) {
	cm::CANCluster can;
	can.mutable_busoffrecovery();
	EXPECT_EQ(Hex(can), "12 00");
	cm::CANCluster flags;
	flags.set_usebusoffrecovery(true);
	EXPECT_EQ(Hex(flags), "18 01");
	cm::CANCluster fd;
	fd.set_usefdbaudrate(true);
	fd.set_fdbaudrate(0);
	EXPECT_EQ(Hex(fd), "28 01");

	// Written in number order whatever the declaration order; two-byte tags from field 16 on.
	cm::FlexRayCluster flexray;
	flexray.set_cyclecountmax(2);
	flexray.set_macrotickdurationsec(1);
	EXPECT_EQ(Hex(flexray), "60 01 68 02");
	flexray.Clear();
	flexray.set_minislotactionpointoffsetmacroticks(1);
	flexray.set_transmissionstartsequencedurationbits(1);
	EXPECT_EQ(Hex(flexray), "80 01 01 88 02 01");
	EXPECT_EQ(RoundTrip<cm::FlexRayCluster>("C0 01 05 10 00"), "C0 01 05"); // reserved 24 survives, a 0 is dropped

	cm::FlexRayController controller;
	controller.set_indexwithindriver(1);
	controller.set_wakeuppattern(2);
	EXPECT_EQ(Hex(controller), "90 03 02 98 03 01");
	EXPECT_EQ(cm::FlexRayController::descriptor()->field(1)->name(), "IndexWithinDriver");
	EXPECT_EQ(cm::FlexRayCluster::descriptor()->field(4)->name(), "CycleCountMax");
	// An all-default range still counts as an entry.
	cm::FlexRayController::FlexRayFIFOConfiguration fifo;
	fifo.add_fiforange();
	EXPECT_EQ(Hex(fifo), "3A 00");
}

TEST(CommunicationSchema, ConnectorsEcusAndDeployments) {
	cm::ISignalPort port;
	port.set_usefirsttimeoutsecs(true);
	EXPECT_EQ(Hex(port), "20 01");
	cm::CANConnector connector;
	connector.set_usepncwakeupcanid(true);
	EXPECT_EQ(Hex(connector), "18 01");
	EXPECT_EQ(RoundTrip<cm::BaseConnectorPort>("18 07"), "18 07");

	cm::ECU ecu;
	EXPECT_EQ(Hex(ecu), "");
	ecu.set_usediagnosticaddress(true);
	ecu.set_mode(cm::Active);
	EXPECT_EQ(Hex(ecu), "70 01 B0 01 02");
	EXPECT_EQ(RoundTrip<cm::ECU>("B0 01 07"), "B0 01 07");
	EXPECT_EQ(cm::ECU::descriptor()->FindFieldByNumber(12), nullptr);

	cm::SOMEIPServiceInterfaceDeployment::SOMEIPFieldDeployment field;
	EXPECT_FALSE(field.has_get());
	field.mutable_get();
	EXPECT_EQ(Hex(field), "22 00");

	cm::DissectorHook hook;
	hook.set_file("a");
	hook.set_direct("b");
	EXPECT_EQ(hook.Source_case(), cm::DissectorHook::kDirect);
	hook.mutable_hijack();
	EXPECT_TRUE(hook.direct().empty());

	cm::MachineDesign::CommunicationConnector slot;
	slot.mutable_can();
	slot.mutable_ethernet();
	EXPECT_FALSE(slot.has_can());
	EXPECT_EQ(Hex(slot), "12 00");
}

TEST(CommunicationSchema, PdusAndTriggerings) {
	cm::ContainerIPDU container;
	container.set_unusedbitpattern(1);
	container.set_lengthencoding(cm::ContainerIPDULengthCANFD);
	EXPECT_EQ(Hex(container), "80 01 01 88 01 01");

	cm::TransmissionMode::Timing timing;
	timing.mutable_cyclictiming();
	EXPECT_EQ(Hex(timing), "22 00");
	timing.Clear();
	timing.mutable_eventcontrolledtiming();
	EXPECT_EQ(Hex(timing), "2A 00");
	EXPECT_EQ(RoundTrip<cm::TransmissionMode::Timing>("08 01 1A 00"), "08 01 1A 00");
	EXPECT_EQ(RoundTrip<cm::MultiplexedIPDU>("18 05"), "18 05");

	cm::ISignalToIPDUMapping mapping;
	EXPECT_EQ(mapping.Item_case(), cm::ISignalToIPDUMapping::ITEM_NOT_SET);
	EXPECT_EQ(mapping.byteorder(), morvadelle::tarqo::rpc::Runtime::MSB_FIRST);
	EXPECT_EQ(mapping.transferproperty(), cm::PENDING);
	mapping.mutable_isignal();
	mapping.mutable_isignalgroup();
	EXPECT_FALSE(mapping.has_isignal());
	EXPECT_EQ(Hex(mapping), "22 00");

	cm::LINFrameTriggering lin;
	lin.set_identifier(-1);
	EXPECT_EQ(Hex(lin), "10 FF FF FF FF FF FF FF FF FF 01");

	cm::BaseAbsolutelyScheduledTiming::CommunicationCycleType cycle;
	cycle.mutable_cyclecounter();
	cycle.mutable_cyclerepetition();
	EXPECT_FALSE(cycle.has_cyclecounter());
	EXPECT_EQ(cm::CycleRepetitionSubclass::CycleRepetition2, 3);
}

TEST(CommunicationSchema, SocketsAndServiceInstances) {
	cm::TransportProtocolPort port;
	EXPECT_EQ(Hex(port), "");
	port.set_dynamicallyassigned(false);
	EXPECT_EQ(Hex(port), "08 00");
	cm::TransportProtocolPort back;
	ASSERT_TRUE(back.ParseFromString(Bytes("08 00")));
	EXPECT_EQ(back.TPPortType_case(), cm::TransportProtocolPort::kDynamicallyAssigned);

	cm::NetworkEndpoint endpoint;
	endpoint.set_haspriority(true);
	endpoint.set_priority(0);
	EXPECT_EQ(Hex(endpoint), "28 01");
	EXPECT_EQ(Hex(cm::NetworkEndpointAddress()), "");

	cm::TransportProtocolConfiguration tp;
	tp.mutable_udpconfig();
	tp.mutable_tcpconfig();
	EXPECT_FALSE(tp.has_udpconfig());

	// A version present with the number 0 is still present.
	cm::SDServerConfig sd;
	sd.mutable_majorversion()->set_version(0);
	EXPECT_EQ(Hex(sd), "22 00");

	cm::StdCPPImplementationDataType::CPPTemplateArgument argument;
	argument.set_category("V");
	EXPECT_EQ(Hex(argument), "12 01 56");
}

TEST(CommunicationSchema, OpenEnumsCarrySentinels) {
	EXPECT_EQ(cm::Directions_INT_MIN_SENTINEL_DO_NOT_USE_, INT_MIN);
	EXPECT_EQ(cm::Directions_INT_MAX_SENTINEL_DO_NOT_USE_, INT_MAX);
	EXPECT_EQ(cm::ECUMode_INT_MIN_SENTINEL_DO_NOT_USE_, INT_MIN);
	EXPECT_EQ(cm::SoAdPduHeaderLengthEncodingEnumType_INT_MAX_SENTINEL_DO_NOT_USE_, INT_MAX);
}

TEST(CommunicationSchema, AnyTypeUrls) {
	const std::vector<std::pair<const google::protobuf::Message*, std::string>> cases = {
	    {&cm::Transformation::default_instance(), "Transformation"},
	    {&cm::DataTransformation::default_instance(), "DataTransformation"},
	    {&cm::DataTransformationSet::default_instance(), "DataTransformationSet"},
	    {&cm::ECU::default_instance(), "ECU"},
	    {&cm::CANChannel::default_instance(), "CANChannel"},
	    {&cm::FlexRayController::default_instance(), "FlexRayController"},
	    {&cm::ISignalIPDU::default_instance(), "ISignalIPDU"},
	    {&cm::ISignal::default_instance(), "ISignal"},
	    {&cm::SetSignalStep::default_instance(), "SetSignalStep"},
	    {&cm::EventHandler::default_instance(), "EventHandler"},
	    {&cm::SocketConnectionBundle::default_instance(), "SocketConnectionBundle"},
	    {&cm::SOMEIPServiceInterfaceDeployment::default_instance(), "SOMEIPServiceInterfaceDeployment"},
	    {&cm::StdCPPImplementationDataType::default_instance(), "StdCPPImplementationDataType"},
	    {&cm::TransmissionMode::Condition::default_instance(), "TransmissionMode.Condition"},
	};
	for (const auto& [message, name] : cases) {
		google::protobuf::Any any;
		any.PackFrom(*message);
		EXPECT_EQ(any.type_url(), "type.googleapis.com/morvadelle.tarqo.rpc.Communication." + name);
	}
}

TEST(CommunicationSchema, ServiceShapeAndUnimplementedMethods) {
	const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
	    "morvadelle.tarqo.rpc.Communication.Communication");
	ASSERT_NE(service, nullptr);
	const std::vector<std::pair<std::string, std::string>> methods = {
	    {"ConnectControllerToChannel", "morvadelle.tarqo.rpc.Core.ObjectInfo"},
	    {"ConnectDriverToCluster", "google.protobuf.Empty"},
	    {"RemoveConnector", "google.protobuf.Empty"},
	    {"SetECUMode", "google.protobuf.Empty"},
	    {"AddTransmit", "morvadelle.tarqo.rpc.Core.ObjectInfo"},
	    {"SetFunctionBlock", "google.protobuf.Empty"},
	    {"TriggerFunctionBlock", "google.protobuf.Empty"},
	};
	ASSERT_EQ(service->method_count(), static_cast<int>(methods.size()));
	for (int i = 0; i < service->method_count(); ++i) {
		EXPECT_EQ(service->method(i)->name(), methods[i].first);
		EXPECT_EQ(service->method(i)->output_type()->full_name(), methods[i].second);
	}
	EXPECT_EQ(service->FindMethodByName("RemoveConnector")->input_type()->full_name(),
	          "morvadelle.tarqo.rpc.Core.ObjectQuery");

	cm::Communication::Service bare;
	schema_test::LoopbackServer server(bare);
	ASSERT_TRUE(server.Running());
	auto stub = cm::Communication::NewStub(server.Channel());
	grpc::ClientContext context;
	cm::SetECUModeRequest request;
	request.set_newmode(cm::Passive);
	google::protobuf::Empty reply;
	const grpc::Status status = stub->SetECUMode(&context, request, &reply);
	EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
	EXPECT_EQ(status.error_message(), "");
	grpc::ClientContext context2;
	morvadelle::tarqo::rpc::Core::ObjectInfo info;
	EXPECT_EQ(stub->AddTransmit(&context2, cm::AddTransmitRequest(), &info).error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

} // namespace
