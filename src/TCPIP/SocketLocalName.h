#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace TCPIP {

// A socket's local name split once into host text and port: the text before the name's last
// ":" and the number after it (no ":": the whole name and port 0). Filled by the first Get from
// the socket's GetName, which runs with the cache's mutex released; never refreshed. Any thread
// may call it.
class SocketLocalName {
public:
	template <typename GetName>
	std::pair<std::string, uint16_t> Get(GetName&& getName) {
		{
			std::lock_guard lock(mutex);
			if (cached)
				return {host, port};
		}
		return Fill(getName());
	}

private:
	std::pair<std::string, uint16_t> Fill(const std::string& name);

	std::mutex mutex;
	bool cached = false;
	std::string host;
	uint16_t port = 0;
};

} // namespace TCPIP
