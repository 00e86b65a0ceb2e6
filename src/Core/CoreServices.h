#pragma once
// The Core gRPC services of an application (task monitor, resolver, log), served by the RPC
// module. They are defined together with that module; until it is part of the program no service
// is added and there is no resolver service to pause.

#include <memory>

namespace Core {

class Application;
class Module;
class Object;

namespace CoreServices {

// Adds the services of `app` to the RPC module, in the order task monitor, resolver, log, and
// returns the resolver service (null when none was added).
std::shared_ptr<Object> Add(Module& rpc, Application& app);
// Holds back, and releases, the watch updates of a resolver service that Add returned.
void PauseUpdates(Object& resolverService);
void ResumeUpdates(Object& resolverService);

} // namespace CoreServices

} // namespace Core
