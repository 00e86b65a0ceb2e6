#pragma once
// A service with a unary and a bidirectional method for the tests of the server and the stream
// handlers.

#include "Core/Event.h"
#include "Core/Util/Thread.h"
#include "RPC/StreamHandler.h"
#include "morvadelle/tarqo/rpc/MonitorView/MonitorView.grpc.pb.h"

#include <grpcpp/channel.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rpctest {

namespace mv = morvadelle::tarqo::rpc::MonitorView;
using UpdateHandler = RPC::BidirectionalStreamHandler<mv::Update, mv::UpdateOptions>;

class EchoService : public mv::MonitorView::Service, public RPC::StreamHandlerService {
public:
	// Writes one update named after the options, 20 times a second.
	UpdateHandler::ProcessFunction process = [](UpdateHandler::Stream* stream, const mv::UpdateOptions& options, bool) {
		mv::Update update;
		update.set_instance(options.instance());
		stream->Write(update);
		return uint64_t(50);
	};

	grpc::Service* GetGRPCService() override { return static_cast<mv::MonitorView::Service*>(this); }

	grpc::Status GetColumnFilterSuggestions(grpc::ServerContext* context, const mv::String* request,
	                                        mv::Strings* response) override {
		sawToken = context->client_metadata().count("x-morvadelle-tarqo-token") > 0;
		response->add_values(request->value());
		return grpc::Status::OK;
	}

	grpc::Status GetUpdates(grpc::ServerContext* context, grpc::ServerReaderWriter<mv::Update, mv::UpdateOptions>* stream) override {
		Core::Util::Thread::SetCurrentThreadName("MonitorViewUpdates");
		grpc::Status status;
		{
			UpdateHandler handler(stream, context, process, "TestUpdates");
			status = Serve(handler);
		}
		std::lock_guard lock(mutex);
		finished.push_back(status.error_code());
		return status;
	}

	// The final status codes of the update calls that have returned.
	std::vector<grpc::StatusCode> Finished() {
		std::lock_guard lock(mutex);
		return finished;
	}

	std::atomic<bool> sawToken{false};

private:
	std::mutex mutex;
	std::vector<grpc::StatusCode> finished;
};

// Calls the unary method; returns the status and, on success, the echoed text.
inline grpc::Status Echo(const std::shared_ptr<grpc::Channel>& channel, const std::string& text, std::string* echoed = nullptr,
                         const char* token = nullptr) {
	auto stub = mv::MonitorView::NewStub(channel);
	grpc::ClientContext context;
	context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
	if (token)
		context.AddMetadata("x-morvadelle-tarqo-token", token);
	mv::String request;
	request.set_value(text);
	mv::Strings response;
	auto status = stub->GetColumnFilterSuggestions(&context, request, &response);
	if (echoed && status.ok() && response.values_size())
		*echoed = response.values(0);
	return status;
}

} // namespace rpctest
