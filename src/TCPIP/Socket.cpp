#include "TCPIP/Socket.h"
#include "TCPIP/SocketLocalName.h"

#include <array>
#include <charconv>

namespace TCPIP {

namespace {

// The texts of the embedded stack's error numbers, negated: index = code.
constexpr std::array<const char*, 29> ErrorTexts{
    "There is no error",
    "Unknown error",
    "No more socket descriptors are available",
    "Cannot allocate the memory",
    "Try again, a retry at some time later may be successful",
    "The socket has not been bound",
    "Invalid argument",
    "Destination address required",
    "Message too long",
    "Bad protocol option",
    "Protocol not supported",
    "Operation not supported",
    "Address family not supported by the protocol family",
    "Error 13",
    "Address already in use",
    "Cannot assign the requested address",
    "The network is unreachable",
    "Software caused the connection abort",
    "Connection reset by peer",
    "Socket is already connected",
    "Socket is not connected",
    "The socket has been shut down",
    "The action is in progress",
    "The connection has timed out",
    "No route to a host",
    "Network subsystem is unavailable",
    "Connection closed by peer",
    "IP operation is disabled",
    "Bad socket descriptor",
};

} // namespace

std::string Socket::Exception::MessageOf(int32_t code) {
	if (code >= 0 && static_cast<size_t>(code) < ErrorTexts.size())
		return ErrorTexts[static_cast<size_t>(code)];
	return "Socket error " + std::to_string(code);
}

void Socket::CloseQuietly() noexcept {
	try {
		Shutdown(true, true);
	} catch (...) {
	}
	try {
		Close();
	} catch (...) {
	}
}

std::pair<std::string, uint16_t> SocketLocalName::Fill(const std::string& name) {
	std::string text = name;
	uint16_t number = 0;
	if (const auto colon = name.rfind(':'); colon != std::string::npos) {
		text = name.substr(0, colon);
		std::from_chars(name.data() + colon + 1, name.data() + name.size(), number);
	}
	std::lock_guard lock(mutex);
	if (!cached) {
		cached = true;
		host = std::move(text);
		port = number;
	}
	return {host, port};
}

} // namespace TCPIP
