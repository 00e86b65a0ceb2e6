#pragma once

#include "Core/Object.h"

namespace grpc {
class Service;
}

namespace RPC {

// Base of every gRPC service object: a service derives from the service class generated for its
// protobuf package and from this class, through which the RPC server obtains the object to
// register and tells the service to end its calls.
class Service : public Core::Object {
public:
	// The generated service object to register with a server; owned by the service and the same
	// for its whole life.
	virtual grpc::Service* GetGRPCService() = 0;
	// Ends the calls the service is serving, and new ones at once. Called with the server's lock
	// held: it must not call back into the server.
	virtual void Shutdown() = 0;
	// Makes a service that was shut down serve again; the server calls it before it starts
	// serving the service. Nothing by default.
	virtual void Restart() {}
};

} // namespace RPC
