// Wire forms and the service of the application schema and the source-handle messages.
#include "morvadelle/tarqo/rpc/Communication/SourceHandle.pb.h"
#include "morvadelle/tarqo/rpc/Tolvanmark/Tolvanmark.grpc.pb.h"
#include "proto/SchemaTestSupport.h"

#include <gtest/gtest.h>

namespace cm = morvadelle::tarqo::rpc::Communication;
namespace tv = morvadelle::tarqo::rpc::Tolvanmark;

namespace {

using schema_test::Bytes;
using schema_test::Hex;

TEST(ApplicationSchema, WireForms) {
	tv::Event event;
	EXPECT_EQ(Hex(event), "");
	event.set_event(tv::Event::AfterStopRunning);
	EXPECT_EQ(Hex(event), "08 05");

	tv::State dirty;
	dirty.set_dirty(true);
	EXPECT_EQ(Hex(dirty), "48 01");
	tv::State path;
	path.set_currentsetuppath("a");
	EXPECT_EQ(Hex(path), "42 01 61");

	// An unknown interaction type keeps its number.
	tv::Interaction unknown;
	ASSERT_TRUE(unknown.ParseFromString(Bytes("08 0C")));
	EXPECT_EQ(unknown.interaction(), 12);
	EXPECT_EQ(Hex(unknown), "08 0C");

	// A present but empty File is told apart from an absent one.
	tv::Interaction add;
	add.set_interaction(tv::Interaction::AddDatabase);
	add.mutable_file();
	EXPECT_EQ(Hex(add), "08 07 12 00");

	cm::SourceHandleState state;
	EXPECT_EQ(Hex(state), "");
	state.set_state(morvadelle::tarqo::rpc::Frames::Source::Online);
	EXPECT_EQ(Hex(state), "10 05");
}

TEST(ApplicationSchema, UnimplementedMethodsAnswerUnimplemented) {
	tv::Tolvanmark::Service bare;
	schema_test::LoopbackServer server(bare);
	ASSERT_TRUE(server.Running());
	auto stub = tv::Tolvanmark::NewStub(server.Channel());
	grpc::ClientContext context;
	tv::State state;
	EXPECT_EQ(stub->GetState(&context, google::protobuf::Empty(), &state).error_code(), grpc::StatusCode::UNIMPLEMENTED);
	grpc::ClientContext streamContext;
	auto events = stub->GetEvents(&streamContext, google::protobuf::Empty());
	tv::Event event;
	EXPECT_FALSE(events->Read(&event));
	EXPECT_EQ(events->Finish().error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

} // namespace
