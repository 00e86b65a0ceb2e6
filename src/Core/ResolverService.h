#pragma once

#include "Core/Event.h"
#include "RPC/Service.h"
#include "morvadelle/tarqo/rpc/Core/Resolver.grpc.pb.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace Core {

class Application;
class Resolver;
class ResolverObject;

// Lets remote clients find objects of an application's object model by URI, describe them, read
// their configuration and state, fetch their child tree and watch their children, configuration
// and state for changes.
class ResolverService : public morvadelle::tarqo::rpc::Core::Resolver::Service, public RPC::Service {
public:
	using ObjectQuery = morvadelle::tarqo::rpc::Core::ObjectQuery;
	using ObjectInfo = morvadelle::tarqo::rpc::Core::ObjectInfo;

	// The application must be held in shared ownership; the service does not keep it alive.
	explicit ResolverService(Application* application);
	~ResolverService() override;

	grpc::Status Query(grpc::ServerContext* context, const ObjectQuery* request,
	                   morvadelle::tarqo::rpc::Core::QueryResult* response) override;
	grpc::Status Resolve(grpc::ServerContext* context, const ObjectQuery* request, ObjectInfo* response) override;
	grpc::Status ResolveMany(grpc::ServerContext* context, const morvadelle::tarqo::rpc::Core::WatchRequest* request,
	                         morvadelle::tarqo::rpc::Core::ResolveManyResults* response) override;
	grpc::Status GetObjectConfiguration(grpc::ServerContext* context, const ObjectQuery* request,
	                                    google::protobuf::Any* response) override;
	grpc::Status GetObjectState(grpc::ServerContext* context, const ObjectQuery* request,
	                            google::protobuf::Any* response) override;
	grpc::Status WatchChildren(grpc::ServerContext* context, const morvadelle::tarqo::rpc::Core::WatchRequest* request,
	                           grpc::ServerWriter<morvadelle::tarqo::rpc::Core::WatchResults>* writer) override;
	grpc::Status WatchObjectConfiguration(grpc::ServerContext* context,
	                                      const morvadelle::tarqo::rpc::Core::WatchRequest* request,
	                                      grpc::ServerWriter<morvadelle::tarqo::rpc::Core::WatchUpdates>* writer) override;
	grpc::Status WatchObjectState(grpc::ServerContext* context, const morvadelle::tarqo::rpc::Core::WatchRequest* request,
	                              grpc::ServerWriter<morvadelle::tarqo::rpc::Core::WatchUpdates>* writer) override;
	grpc::Status GetChildTree(grpc::ServerContext* context, const morvadelle::tarqo::rpc::Core::GetChildTreeRequest* request,
	                          morvadelle::tarqo::rpc::Core::GetChildTreeResponse* response) override;

	grpc::Service* GetGRPCService() override;
	// Ends every open watch (with OK) and makes new ones end at once, until Restart.
	void Shutdown() override;
	void Restart() override;

	// Hold the watches' updates back (they are kept, newest per query) until every pause has been
	// matched by a resume.
	void PauseUpdates();
	void ResumeUpdates();

private:
	template <typename Message, typename Batch, typename Kind>
	grpc::Status Watch(const char* method, grpc::ServerContext* context,
	                   const morvadelle::tarqo::rpc::Core::WatchRequest& request, grpc::ServerWriter<Batch>* writer,
	                   const Kind& kind);
	// The application's resolver; fails when the application or its resolver is gone.
	std::shared_ptr<Core::Resolver> GetResolver() const;
	// Opens the update gate unless a pause holds it closed; called with the gate mutex held.
	void UpdateGate();

	Application* application;
	std::weak_ptr<Object> applicationOwner;
	std::atomic<bool> stopping{false};
	Event stopEvent{true, false};
	Event updateGate{true, true};
	std::mutex gateMutex;
	unsigned pauses = 0;
};

// Describes an object as the resolver service answers: ID, UUID, the URI of the asked form,
// parents and children in their exact form unless skipped, and its type.
morvadelle::tarqo::rpc::Core::ObjectInfo DescribeObject(Core::Resolver& resolver, const std::shared_ptr<ResolverObject>& object,
                                                        morvadelle::tarqo::rpc::Core::ObjectQuery::URITypes uriType,
                                                        bool withPython, bool skipRelationships);
void DescribeType(const std::shared_ptr<ResolverObject>& object, morvadelle::tarqo::rpc::Core::TypeDescription& type,
                  bool withPython);

// The qualified name of an object's Python class. The Python bindings install the function; until
// they do, no class names are reported. The function is called inside a Python environment.
using PythonTypeNameFunction = std::string (*)(const std::shared_ptr<ResolverObject>& object);
void SetPythonTypeNameFunction(PythonTypeNameFunction function);

} // namespace Core
