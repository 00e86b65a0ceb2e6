#pragma once

#include "Core/Callback.h"
#include "RPC/Service.h"
#include "morvadelle/tarqo/rpc/Core/Log.grpc.pb.h"

#include <atomic>
#include <memory>

namespace Core {

// Streams the lines of the process-wide logger to remote clients while their calls last: lines
// logged after a call started, in batches at least 100 ms apart, at most the 100 newest per batch.
class LogService : public morvadelle::tarqo::rpc::Core::Log::Service, public RPC::Service {
public:
	static std::shared_ptr<LogService> New();

	grpc::Status GetLog(grpc::ServerContext* context, const google::protobuf::Empty* request,
	                    grpc::ServerWriter<morvadelle::tarqo::rpc::Core::LogEntries>* writer) override;

	grpc::Service* GetGRPCService() override;
	// Running calls end with UNAVAILABLE "Shutting down"; new ones end at once until Restart.
	void Shutdown() override;
	void Restart() override;

private:
	std::atomic<bool> stopping{false};
	Callback<void()> onStop;
};

} // namespace Core
