// Wire forms, type URLs and service behaviour of the Runtime, Scripting, TCPIP and Tolvanmark schemas.
#include "morvadelle/tarqo/rpc/Runtime/BaseType.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/CompuMethod.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/DataDefinition.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/DataFilter.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/ImplementationDataType.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/References.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/Scheduler.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/Signals.grpc.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/System.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/SystemSignal.pb.h"
#include "morvadelle/tarqo/rpc/Runtime/Value.pb.h"
#include "morvadelle/tarqo/rpc/Scripting/FunctionBlock.pb.h"
#include "morvadelle/tarqo/rpc/Scripting/Python.grpc.pb.h"
#include "morvadelle/tarqo/rpc/Scripting/TextAPI.grpc.pb.h"
#include "morvadelle/tarqo/rpc/TCPIP/Network.pb.h"
#include "morvadelle/tarqo/rpc/Tolvanmark/Database.pb.h"
#include "proto/SchemaTestSupport.h"

#include <google/protobuf/any.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace rt = morvadelle::tarqo::rpc::Runtime;
namespace sc = morvadelle::tarqo::rpc::Scripting;
namespace ip = morvadelle::tarqo::rpc::TCPIP;
namespace tv = morvadelle::tarqo::rpc::Tolvanmark;

namespace {

using schema_test::Bytes;
using schema_test::Hex;

TEST(RuntimeSchema, WireForms) {
	rt::SchedulerState state;
	EXPECT_EQ(Hex(state), "");
	state.set_running(true);
	state.set_timescale(1.0f);
	EXPECT_EQ(Hex(state), "08 01 15 00 00 80 3F");
	state.Clear();
	state.set_timescale(-0.0f); // only the bit pattern decides presence
	EXPECT_EQ(Hex(state), "15 00 00 00 80");

	rt::SignalRef ref;
	EXPECT_EQ(Hex(ref), "");
	ref.set_ref("A/B");
	EXPECT_EQ(Hex(ref), "0A 03 41 2F 42");

	rt::SignalUpdateOptions options;
	options.set_fps(30);
	options.set_decimateus(1000);
	options.set_latestonly(true);
	EXPECT_EQ(Hex(options), "18 1E 20 E8 07 28 01");
	EXPECT_FALSE(options.has_environment());

	rt::BaseType base;
	base.set_bitlength(0);
	EXPECT_EQ(Hex(base), "");
	base.set_encoding(rt::BaseType::FLOATING_POINT);
	base.set_bitlength(32);
	base.set_byteorder(rt::MSB_LAST);
	EXPECT_EQ(Hex(base), "18 02 20 20 28 01");

	rt::CompuScale::RationalCoeffs coeffs;
	coeffs.add_numerator(0);
	coeffs.add_numerator(0.1);
	coeffs.set_denominator(1);
	EXPECT_EQ(Hex(coeffs), "0A 10 00 00 00 00 00 00 00 00 9A 99 99 99 99 99 B9 3F 11 00 00 00 00 00 00 F0 3F");

	rt::CompuScale::Bound bound;
	EXPECT_EQ(Hex(bound), "");
	bound.set_type(rt::CompuScale::Bound::Infinite);
	EXPECT_EQ(Hex(bound), "08 02");
	bound.set_type(rt::CompuScale::Bound::Open);
	bound.set_value("0");
	EXPECT_EQ(Hex(bound), "08 01 12 01 30");

	const std::vector<std::pair<std::int64_t, std::string>> zigzag = {{-1, "10 01"}, {1, "10 02"}, {-64, "10 7F"}};
	for (const auto& [value, wire] : zigzag) {
		rt::ValueSpecification v;
		v.set_signed_(value);
		EXPECT_EQ(Hex(v), wire) << value;
	}
	rt::ValueSpecification unsignedValue;
	unsignedValue.set_unsigned_(300);
	EXPECT_EQ(Hex(unsignedValue), "08 AC 02");

	rt::DataDefinition definition;
	definition.set_stepsize(0.5f);
	EXPECT_EQ(Hex(definition), "3D 00 00 00 3F");
	definition.set_stepsize(-0.0f);
	EXPECT_EQ(Hex(definition), "3D 00 00 00 80");

	rt::DataFilter filter;
	EXPECT_EQ(Hex(filter), "");
	filter.set_type(rt::DataFilter::NEVER);
	EXPECT_EQ(Hex(filter), "08 04");

	rt::SystemSignal signal;
	signal.set_dynamiclength(true);
	signal.set_updatemethod(rt::SystemSignal::SynchronousRead);
	EXPECT_EQ(Hex(signal), "18 01 28 01");
}

TEST(RuntimeSchema, OneofMembersHavePresence) {
	rt::Value value;
	value.set_string("abc");
	value.set_invalid(true);
	EXPECT_EQ(Hex(value), "22 03 61 62 63 40 01");
	value.mutable_numeric();
	EXPECT_EQ(value.Data_case(), rt::Value::kNumeric);
	EXPECT_TRUE(value.string().empty());
	rt::Value empty;
	empty.set_string("");
	EXPECT_EQ(Hex(empty), "22 00");

	rt::CompuScale::Const constant;
	constant.set_number(0);
	EXPECT_EQ(Hex(constant), "09 00 00 00 00 00 00 00 00");
	constant.set_text("");
	EXPECT_EQ(Hex(constant), "12 00");
	EXPECT_FALSE(constant.has_number());

	rt::CompuMethod method;
	method.set_unit("V");
	method.mutable_unitobjectref();
	EXPECT_EQ(method.UnitOneof_case(), rt::CompuMethod::kUnitObjectRef);
	EXPECT_TRUE(method.unit().empty());

	// A oneof with one member still tells an empty reference from an absent one.
	rt::SwDataDefProperties props;
	EXPECT_FALSE(props.has_compumethod());
	props.mutable_compumethod();
	EXPECT_EQ(Hex(props), "2A 00");
	rt::SwDataDefProperties parsed;
	ASSERT_TRUE(parsed.ParseFromString(Bytes("2A 00")));
	EXPECT_EQ(parsed.CompuMethodRef_case(), rt::SwDataDefProperties::kCompuMethod);

	rt::DataMapping mapping;
	EXPECT_EQ(Hex(mapping), "");
	mapping.mutable_clientservertosignalmapping();
	mapping.mutable_triggertosignalmapping();
	EXPECT_EQ(Hex(mapping), "22 00");
	EXPECT_FALSE(mapping.has_clientservertosignalmapping());
}

TEST(RuntimeSchema, UnknownFieldsAndNumbersSurvive) {
	// Fields 2 and 3 of Value are not declared: kept, written back, Data stays unset.
	rt::Value value;
	ASSERT_TRUE(value.ParseFromString(Bytes("10 07 1A 01 41")));
	EXPECT_EQ(value.Data_case(), rt::Value::DATA_NOT_SET);
	EXPECT_EQ(Hex(value), "10 07 1A 01 41");

	rt::SystemSignal signal;
	ASSERT_TRUE(signal.ParseFromString(Bytes("28 07")));
	EXPECT_EQ(signal.updatemethod(), 7);
	EXPECT_EQ(Hex(signal), "28 07");

	// An undeclared field read before a declared one is written after it.
	ip::Interface iface;
	ASSERT_TRUE(iface.ParseFromString(Bytes("28 05 12 01 61")));
	EXPECT_EQ(iface.macaddress(), "a");
	EXPECT_EQ(Hex(iface), "12 01 61 28 05");

	// proto3 strings must be UTF-8.
	EXPECT_FALSE(ip::Interface().ParseFromString(Bytes("12 01 FF")));
}

TEST(RuntimeSchema, NetworkInterfaceAndDatabaseWireForms) {
	ip::Interface iface;
	EXPECT_EQ(Hex(iface), "");
	iface.mutable_ipv4();
	EXPECT_EQ(Hex(iface), "1A 00");
	ip::Interface back;
	ASSERT_TRUE(back.ParseFromString(iface.SerializeAsString()));
	EXPECT_TRUE(back.has_ipv4());
	EXPECT_FALSE(back.has_ipv6());

	ip::Interface::IPv6Options v6;
	v6.set_prefixlength(0);
	EXPECT_EQ(Hex(v6), "");
	v6.set_prefixlength(64);
	EXPECT_EQ(Hex(v6), "10 40");

	ip::Interface mac;
	mac.set_macaddress("ab");
	EXPECT_EQ(Hex(mac), "12 02 61 62");
	EXPECT_EQ(Hex(ip::Network()), "");

	tv::Database db;
	db.add_automaticmappings()->set_drivermatch("x");
	db.add_automaticmappings()->set_overriden(false);
	EXPECT_EQ(Hex(db), "1A 03 12 01 78 1A 00");
}

TEST(RuntimeSchema, ScriptingWireForms) {
	EXPECT_EQ(Hex(sc::ComponentBase()), "");
	sc::TextAPIExecuteResult result;
	EXPECT_EQ(Hex(result), "");
	result.set_successful(true);
	EXPECT_EQ(Hex(result), "08 01");

	sc::FunctionBlockStep step;
	step.mutable_definition()->PackFrom(sc::TestStep());
	EXPECT_EQ(step.definition().type_url(), "type.googleapis.com/morvadelle.tarqo.rpc.Scripting.TestStep");
	EXPECT_TRUE(step.definition().value().empty());
}

TEST(RuntimeSchema, AnyTypeUrls) {
	const std::vector<std::pair<const google::protobuf::Message*, std::string>> cases = {
	    {&rt::SchedulerState::default_instance(), "morvadelle.tarqo.rpc.Runtime.SchedulerState"},
	    {&rt::DataDefinition::default_instance(), "morvadelle.tarqo.rpc.Runtime.DataDefinition"},
	    {&rt::SystemSignal::default_instance(), "morvadelle.tarqo.rpc.Runtime.SystemSignal"},
	    {&rt::CompuScale::Bound::default_instance(), "morvadelle.tarqo.rpc.Runtime.CompuScale.Bound"},
	    {&sc::FunctionBlock::default_instance(), "morvadelle.tarqo.rpc.Scripting.FunctionBlock"},
	    {&ip::Interface::default_instance(), "morvadelle.tarqo.rpc.TCPIP.Interface"},
	    {&tv::Database::default_instance(), "morvadelle.tarqo.rpc.Tolvanmark.Database"},
	};
	for (const auto& [message, name] : cases) {
		google::protobuf::Any any;
		any.PackFrom(*message);
		EXPECT_EQ(any.type_url(), "type.googleapis.com/" + name);
	}
}

TEST(RuntimeSchema, ServicesWithoutOverridesAnswerUnimplemented) {
	rt::Signals::Service signals;
	schema_test::LoopbackServer server(signals);
	ASSERT_TRUE(server.Running());
	auto stub = rt::Signals::NewStub(server.Channel());
	grpc::ClientContext context;
	auto stream = stub->GetUpdates(&context);
	stream->Write(rt::SignalUpdateOptions());
	stream->WritesDone();
	rt::SignalUpdate update;
	EXPECT_FALSE(stream->Read(&update));
	const grpc::Status status = stream->Finish();
	EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);

	sc::TextAPI::Service textApi;
	schema_test::LoopbackServer textServer(textApi);
	ASSERT_TRUE(textServer.Running());
	grpc::ClientContext textContext;
	sc::TextAPIExecuteResult result;
	EXPECT_EQ(sc::TextAPI::NewStub(textServer.Channel())->Execute(&textContext, sc::TextAPIRequest(), &result).error_code(),
	          grpc::StatusCode::UNIMPLEMENTED);
}

} // namespace
