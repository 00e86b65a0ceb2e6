#pragma once
// The Core gRPC services of an application (task monitor, resolver, log), served by the RPC
// module. They are added together with that module's definition; until it is part of the
// program no service is added.

#include <memory>

namespace Core {

class Application;
class Module;
class ResolverService;

namespace CoreServices {

// Adds the services of `app` to the RPC module, in the order task monitor, resolver, log, and
// returns the resolver service (null when none was added).
std::shared_ptr<ResolverService> Add(Module& rpc, Application& app);

} // namespace CoreServices

} // namespace Core
