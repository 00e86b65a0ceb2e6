#pragma once
// The socket model of an Ethernet topology without configuration: application and network
// endpoints, socket addresses and socket-connection bundles whose answers a test sets directly.
// A network endpoint records the stacks it configures and may be told to fail.

#include "Communication/ApplicationEndpoint.h"
#include "Communication/Connector.h"
#include "Communication/NetworkEndpoint.h"
#include "Communication/SocketAddress.h"
#include "Communication/SocketConnectionBundle.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace TestSupport {

class TestNetworkEndpoint final : public Communication::NetworkEndpoint {
public:
	using Call = std::tuple<std::shared_ptr<Communication::Stack>, std::shared_ptr<Communication::Controller>, bool>;

	SerializeResult Serialize() const override { return {}; }
	void ConfigureStack(const std::shared_ptr<Communication::Stack>& stack,
	                    const std::shared_ptr<Communication::Controller>& ctrl, bool listenOnly) override {
		{
			std::lock_guard lock(mutex);
			calls.emplace_back(stack, ctrl, listenOnly);
		}
		if (!failure.empty())
			throw std::runtime_error(failure);
	}
	std::vector<Call> Calls() const {
		std::lock_guard lock(mutex);
		return calls;
	}

	std::string failure; // thrown by ConfigureStack when set

private:
	mutable std::mutex mutex;
	std::vector<Call> calls;
};

class TestApplicationEndpoint final : public Communication::ApplicationEndpoint {
public:
	SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Communication::NetworkEndpoint> GetNetworkEndpoint() override { return networkEndpoint; }

	std::shared_ptr<Communication::NetworkEndpoint> networkEndpoint;
};

class TestSocketAddress final : public Communication::SocketAddress {
public:
	SerializeResult Serialize() const override { return {}; }
	std::shared_ptr<Communication::ApplicationEndpoint> GetApplicationEndpoint() override { return applicationEndpoint; }
	bool IsAssociatedWith(const std::shared_ptr<Communication::Connector>& connector) override {
		return connector && std::any_of(associated.begin(), associated.end(),
		                                [&](const auto& c) { return c.lock() == connector; });
	}

	std::shared_ptr<Communication::ApplicationEndpoint> applicationEndpoint;
	std::vector<std::weak_ptr<Communication::Connector>> associated;
};

// A bundle whose answers for every connector are the ones set here.
class TestSocketConnectionBundle final : public Communication::SocketConnectionBundle {
public:
	SerializeResult Serialize() const override { return {}; }
	std::vector<PDUIdentifier> GetAllPDUs() const override { return pdus; }
	std::shared_ptr<Communication::SocketAddress> GetServerPort() override { return serverPort; }
	LengthEncoding GetLengthEncoding() const override { return lengthEncoding; }
	Side GetSideForConnector(const std::shared_ptr<Communication::Connector>&) override { return side; }
	std::vector<Connection> GetConnectionConfigsForConnector(const std::shared_ptr<Communication::Connector>&) override {
		return connections;
	}
	std::vector<PDUIdentifier> GetPDUConfigsForConnector(const std::shared_ptr<Communication::Connector>&) override {
		return pdus;
	}

	std::vector<PDUIdentifier> pdus;
	std::shared_ptr<Communication::SocketAddress> serverPort;
	LengthEncoding lengthEncoding = morvadelle::tarqo::rpc::Communication::SoAdPduHeaderLengthStandard;
	Side side = Side::NONE;
	std::vector<Connection> connections;
};

} // namespace TestSupport
