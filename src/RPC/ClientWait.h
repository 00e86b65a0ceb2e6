#pragma once

#include <cstdint>

namespace grpc {
class ServerContext;
}
namespace Core {
class Event;
}

namespace RPC {

// Waits until the event is set, looking every pollMilliseconds whether the client of the call
// has cancelled it or gone away; false when it has.
bool WaitWhileClientStays(Core::Event& event, grpc::ServerContext& context, uint64_t pollMilliseconds = 1000);

} // namespace RPC
