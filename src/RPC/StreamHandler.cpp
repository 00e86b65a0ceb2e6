#include "RPC/StreamHandler.h"

namespace RPC {

void StreamHandlerService::Shutdown() {
	std::lock_guard lock(handlerMutex);
	for (auto* handler : handlers)
		handler->Stop();
}

grpc::Status StreamHandlerService::Serve(StreamHandler& handler) {
	std::list<StreamHandler*>::iterator entry;
	{
		std::lock_guard lock(handlerMutex);
		entry = handlers.insert(handlers.end(), &handler);
	}
	struct Unlist {
		StreamHandlerService& service;
		std::list<StreamHandler*>::iterator entry;
		~Unlist() {
			std::lock_guard lock(service.handlerMutex);
			service.handlers.erase(entry);
		}
	} unlist{*this, entry};
	return handler.Run();
}

} // namespace RPC
