#pragma once
// Simulated hosts for the network and interface tests: networks with one interface each on an
// Ethernet channel, driven by a scheduler whose time and main loop the test moves by hand.

#include "StackKit.h"

#include "Communication/EthernetChannel.h"
#include "Communication/EthernetConnector.h"
#include "Core/ObjectModelSupport.h"
#include "Frames/Frame.h"
#include "Frames/Identifier.h"
#include "Runtime/RuntimeTestSupport.h"
#include "TCPIP/FNETInstance.h"
#include "TCPIP/InterfaceImpl.h"
#include "TCPIP/NetworkImpl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostkit {

// The text of what f throws, or "" when it throws nothing.
template <typename F>
std::string ErrorOf(F&& f) {
	try {
		f();
	} catch (const std::exception& e) {
		return e.what();
	}
	return "";
}

// A scheduler whose main loop runs one pass per call of Pass.
class ManualScheduler : public TestSupport::TestScheduler {
public:
	TimingCallback GetMainCallback(const std::shared_ptr<Runtime::Component>&) override { return main; }
	void Pass() { main(this); }

	TimingCallback main;
};

struct Recorder {
	std::mutex mutex;
	std::vector<std::shared_ptr<Frames::Frame>> frames;

	void Add(std::shared_ptr<Frames::Frame> frame) {
		std::lock_guard lock(mutex);
		frames.push_back(std::move(frame));
	}
	std::vector<std::shared_ptr<Frames::Frame>> Frames() {
		std::lock_guard lock(mutex);
		return frames;
	}
	size_t Count() { return Frames().size(); }
};

// Writes the frames' bytes as a PCAP file (Ethernet link type), one second apart.
inline void WritePcap(const std::string& path, const std::vector<std::shared_ptr<Frames::Frame>>& frames) {
	FILE* file = std::fopen(path.c_str(), "wb");
	ASSERT_NE(file, nullptr);
	const uint32_t header[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
	std::fwrite(header, 4, 6, file);
	uint32_t second = 1;
	for (const auto& frame : frames) {
		const auto bytes = frame->PeekData();
		const uint32_t record[4] = {second++, 0, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(bytes.size())};
		std::fwrite(record, 4, 4, file);
		std::fwrite(bytes.data(), 1, bytes.size(), file);
	}
	std::fclose(file);
}

inline TCPIP::Interface::Configuration InterfaceConfig(const std::string& ip, const std::string& mac = {},
                                                       const std::string& mask = "255.255.255.0") {
	TCPIP::Interface::Configuration config;
	if (!ip.empty()) {
		config.mutable_ipv4()->set_address(ip);
		config.mutable_ipv4()->set_netmask(mask);
	}
	config.set_macaddress(mac);
	return config;
}

class HostFixture : public ::testing::Test {
protected:
	void TearDown() override {
		for (auto& network : networks) {
			network->StopComponent();
			network->ShutdownEnvironment();
		}
		for (auto& handle : handles)
			handle.reset();
	}

	std::shared_ptr<TCPIP::NetworkImpl> MakeNetwork(const std::string& id) {
		auto network = std::dynamic_pointer_cast<TCPIP::NetworkImpl>(TCPIP::Network::New());
		network->Initialize(app.get(), id);
		networks.push_back(network);
		return network;
	}
	std::shared_ptr<TCPIP::InterfaceImpl> MakeInterface(const std::string& id, const std::string& ip,
	                                                     const std::string& mac = {}) {
		auto iface = std::dynamic_pointer_cast<TCPIP::InterfaceImpl>(TCPIP::Interface::New(InterfaceConfig(ip, mac)));
		iface->Initialize(app.get(), id);
		return iface;
	}
	std::shared_ptr<Communication::EthernetChannel> Channel() {
		if (!channel) {
			channel = Communication::EthernetChannel::New();
			channel->Initialize(app.get(), "Eth");
			channel->StartComponent(scheduler.get(), nullptr);
		}
		return channel;
	}
	void Start(const std::shared_ptr<TCPIP::NetworkImpl>& network) {
		network->InitializeEnvironment(scheduler.get(), nullptr);
		network->StartComponent(scheduler.get(), nullptr);
	}
	// A started network with one interface on the channel.
	std::shared_ptr<TCPIP::NetworkImpl> Host(const std::string& id, const std::string& ip, const std::string& mac = {}) {
		auto network = MakeNetwork(id);
		auto iface = MakeInterface(id + ".eth", ip, mac);
		network->AddInterface(iface);
		iface->Attach(Channel());
		Start(network);
		return network;
	}
	static std::shared_ptr<TCPIP::InterfaceImpl> First(const std::shared_ptr<TCPIP::NetworkImpl>& network) {
		return std::dynamic_pointer_cast<TCPIP::InterfaceImpl>(network->GetInterfaces().at(0));
	}
	static TCPIP::FNETStack* Context(const std::shared_ptr<TCPIP::NetworkImpl>& network) {
		return network->GetStackInstance()->GetContext();
	}
	// Records what the interface sends.
	std::shared_ptr<Recorder> RecordEgress(const std::shared_ptr<TCPIP::Interface>& iface) {
		auto recorder = std::make_shared<Recorder>();
		handles.push_back(iface->OnEgress().Add([recorder](const std::shared_ptr<Frames::Frame>& f) { recorder->Add(f); }));
		return recorder;
	}
	// Echo request from the network to the address; true when the reply came back within the
	// given number of main-loop passes.
	bool Ping(const std::shared_ptr<TCPIP::NetworkImpl>& from, const char* to, int passes = 20) {
		auto* c = Context(from);
		auto s = TCPIP::FNETStack::SocketOpen(c, TCPIP::FNETStack::FamilyIPv4, 3, 1);
		if (s == nullptr)
			return false;
		const auto request = tcpiptest::EchoRequest(0x4242, ++sequence, {'p', 'i', 'n', 'g'});
		auto dest = tcpiptest::SockAddr(to, 0);
		TCPIP::FNETStack::SocketSendTo(c, s, request.data(), request.size(), 0, &dest, sizeof dest);
		bool answered = false;
		std::vector<uint8_t> buffer(2048);
		for (int pass = 0; pass <= passes && !answered; ++pass) {
			for (int n; (n = TCPIP::FNETStack::SocketReceive(c, s, buffer.data(), buffer.size(), 0)) > 0;)
				if (n >= 8 && buffer[0] == 0 && tcpiptest::Be16(buffer.data() + 4) == 0x4242 &&
				    tcpiptest::Be16(buffer.data() + 6) == sequence)
					answered = true;
			scheduler->Advance(std::chrono::milliseconds(1));
			scheduler->Pass();
		}
		TCPIP::FNETStack::SocketClose(c, s);
		return answered;
	}

	std::shared_ptr<TestSupport::TestApplication> app = TestSupport::TestApplication::New();
	std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
	std::shared_ptr<Communication::EthernetChannel> channel;
	std::vector<std::shared_ptr<TCPIP::NetworkImpl>> networks;
	std::vector<Core::CallbackHandle> handles;
	uint16_t sequence = 0;
};

} // namespace hostkit
