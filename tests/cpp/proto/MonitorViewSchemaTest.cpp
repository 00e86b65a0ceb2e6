#include "SchemaTestSupport.h"

#include "morvadelle/tarqo/rpc/MonitorView/MonitorView.grpc.pb.h"

#include <gtest/gtest.h>

namespace mv = morvadelle::tarqo::rpc::MonitorView;

namespace {

TEST(MonitorViewSchema, BareServiceAnswersUnimplemented) {
	mv::MonitorView::Service service;
	schema_test::LoopbackServer server(service);
	ASSERT_TRUE(server.Running());
	auto stub = mv::MonitorView::NewStub(server.Channel());

	grpc::ClientContext suggestionsContext;
	mv::Strings strings;
	const auto status = stub->GetColumnFilterSuggestions(&suggestionsContext, mv::String(), &strings);
	EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
	EXPECT_EQ(status.error_message(), "");

	grpc::ClientContext updatesContext;
	auto stream = stub->GetUpdates(&updatesContext);
	stream->WritesDone();
	mv::Update update;
	EXPECT_FALSE(stream->Read(&update));
	EXPECT_EQ(stream->Finish().error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

TEST(MonitorViewSchema, WireForms) {
	mv::UpdateOptions options;
	options.add_sendchildrenlineids(1);
	options.add_sendchildrenlineids(300);
	EXPECT_EQ(schema_test::Hex(options), "32 03 01 AC 02");
	mv::Interaction interaction;
	interaction.mutable_levelset();
	EXPECT_EQ(schema_test::Hex(interaction), "32 00");
	mv::Update update;
	update.set_percentbufferfilled(0.5f);
	EXPECT_EQ(schema_test::Hex(update), "1D 00 00 00 3F");
}

} // namespace
