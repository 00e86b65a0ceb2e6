#include "RPC/ClientWait.h"

#include "Core/Event.h"

#include <grpcpp/server_context.h>

namespace RPC {

bool WaitWhileClientStays(Core::Event& event, grpc::ServerContext& context, uint64_t pollMilliseconds) {
	while (!event.WaitFor(pollMilliseconds))
		if (context.IsCancelled())
			return false;
	return true;
}

} // namespace RPC
