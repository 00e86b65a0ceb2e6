#pragma once
// Helpers shared by the query and the watch methods of the resolver service.

#include "Core/Resolver.h"

#include <grpcpp/support/status.h>

#include <memory>
#include <string>
#include <vector>

namespace Core {

class ResolverObject;

namespace ResolverServiceDetail {

// Whether Python class names can be given when a query asks for them: the bindings installed the
// naming function and a Python environment exists.
bool PythonNamesWanted(bool asked);
// The object's Python class name, entering the Python environment for the conversion alone.
std::string PythonTypeName(const std::shared_ptr<ResolverObject>& object);
// The live children that are resolver objects, in link order.
std::vector<std::shared_ptr<ResolverObject>> ResolverChildren(const ResolverObject& object);

// Answers a one-shot method: a missing object is INVALID_ARGUMENT with the resolver's text, any
// other failure UNKNOWN without its text.
template <typename F>
grpc::Status Answer(F&& work) {
	try {
		work();
		return grpc::Status::OK;
	} catch (const Resolver::ObjectNotFoundException& e) {
		return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, e.what());
	} catch (...) {
		return grpc::Status(grpc::StatusCode::UNKNOWN, "Unexpected error in RPC handling");
	}
}

} // namespace ResolverServiceDetail
} // namespace Core
