#include "Core/Application.h"
#include "Core/ModuleCreator.h"
#include "Core/ModuleManager.h"
#include "RPC/Module.h"
#include "Runtime/ModuleImpl.h"
#include "Runtime/SignalsService.h"
#include "support/RPCTestSupport.h"

#include <grpcpp/client_context.h>

#include <gtest/gtest.h>

namespace rpc = morvadelle::tarqo::rpc::Runtime;

namespace {

// The status of an updates call asking for an environment that does not exist.
grpc::Status AskForUpdates(int port) {
	auto stub = rpc::Signals::NewStub(rpctest::InsecureChannel(port));
	grpc::ClientContext context;
	context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
	auto stream = stub->GetUpdates(&context);
	rpc::SignalUpdateOptions options;
	options.mutable_environment()->set_ref("Nowhere");
	stream->Write(options);
	stream->WritesDone();
	rpc::SignalUpdate update;
	while (stream->Read(&update)) {
	}
	return stream->Finish();
}

} // namespace

TEST(RuntimeModuleTest, ServesSignalUpdatesWhileLoaded) {
	auto* creator = Core::ModuleCreators::Runtime();
	ASSERT_NE(creator, nullptr);
	EXPECT_EQ(creator->Name(), "Runtime");

	auto app = Core::Application::New();
	app->Initialize(false, "");
	auto manager = app->GetModuleManager();
	auto runtime = std::dynamic_pointer_cast<Runtime::ModuleImpl>(manager->GetModule("Runtime"));
	ASSERT_NE(runtime, nullptr);
	EXPECT_EQ(runtime->GetTypeInfo(), typeid(Runtime::Module));
	ASSERT_NE(runtime->Service(), nullptr);
	auto server = std::dynamic_pointer_cast<RPC::Module>(manager->GetModule("RPC"));
	ASSERT_NE(server, nullptr);

	const int port = rpctest::FreePort();
	server->Start(rpctest::Loopback(port));
	auto status = AskForUpdates(port);
	EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL);
	EXPECT_EQ(status.error_message(), "No objects were found which match Nowhere");

	runtime->Unload(app.get());
	EXPECT_EQ(runtime->Service(), nullptr);
	server->Stop();
	server->Start(rpctest::Loopback(port));
	EXPECT_EQ(AskForUpdates(port).error_code(), grpc::StatusCode::UNIMPLEMENTED);
	server->Stop();
	app->Free();
}
