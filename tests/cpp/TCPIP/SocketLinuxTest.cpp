// Sockets of a simulated host against the Linux kernel. A thread of the test moves into a
// network namespace of its own, where the kernel holds 10.0.0.1/24 on the TAP device tap0; a
// bridge carries frames between the TAP device and the Ethernet channel of network B
// (10.0.0.2). Python 3 clients and servers, run from that thread, talk to B's sockets: a TCP
// echo server on port 7, a UDP echo server on port 7, and a client of a Python server. Skipped
// with the missing privilege named when no namespace or TAP device can be made.

#include "HostKit.h"

#include "Frames/EthernetFrame.h"
#include "TCPIP/Socket.h"
#include "TCPIP/TCPUDPEndpoint.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using TCPIP::Socket;

// Echoes what its connections send and closes each once the peer has closed and all is echoed.
struct TcpEchoServer {
	struct Connection {
		std::shared_ptr<Socket> socket;
		std::vector<uint8_t> pending;
		bool peerClosed = false;
	};
	std::shared_ptr<Socket> listener;
	std::vector<Connection> connections;

	void Serve() {
		while (auto accepted = listener->Accept())
			connections.push_back({accepted->AcceptedSocket, {}, false});
		for (auto it = connections.begin(); it != connections.end();) {
			try {
				while (auto in = it->socket->Receive(65536))
					it->pending.insert(it->pending.end(), in->begin(), in->end());
			} catch (const Socket::Exception&) {
				it->peerClosed = true;
			}
			if (!it->pending.empty()) {
				try {
					const auto sent = it->socket->Send(Core::BytesView(it->pending.data(), it->pending.size()));
					it->pending.erase(it->pending.begin(), it->pending.begin() + static_cast<std::ptrdiff_t>(sent));
				} catch (const Socket::Exception&) {
				}
			}
			if (it->peerClosed && it->pending.empty()) {
				it->socket->Close();
				it = connections.erase(it);
			} else {
				++it;
			}
		}
	}
};

// Sends its data to a server and collects the echo.
struct TcpClient {
	std::shared_ptr<Socket> socket;
	std::vector<uint8_t> data, echo;
	size_t sent = 0;

	bool Step() {
		try {
			if (sent < data.size())
				sent += socket->Send(Core::BytesView(data.data() + sent, data.size() - sent));
			while (auto in = socket->Receive(65536))
				echo.insert(echo.end(), in->begin(), in->end());
		} catch (const Socket::Exception&) {
		}
		return echo.size() >= data.size();
	}
};

class SocketsAgainstLinux : public hostkit::HostFixture {
protected:
	void TearDown() override {
		if (tap)
			tap->AttachToChannel(nullptr, false);
		if (tapFd >= 0)
			close(std::exchange(tapFd, -1));
		HostFixture::TearDown();
	}

	// In the namespace thread: the namespace, the TAP device and the kernel's address; "" when
	// ready, else the reason to skip.
	std::string MakeNamespace() {
		if (unshare(CLONE_NEWNET) != 0)
			return "creating a network namespace needs CAP_SYS_ADMIN";
		tapFd = open("/dev/net/tun", O_RDWR);
		ifreq request{};
		std::strncpy(request.ifr_name, "tap0", IFNAMSIZ - 1);
		request.ifr_flags = IFF_TAP | IFF_NO_PI;
		if (tapFd < 0 || ioctl(tapFd, TUNSETIFF, &request) != 0)
			return "creating a TAP device needs CAP_NET_ADMIN and /dev/net/tun";
		if (tcpiptest::RunCommand("ip link set lo up && ip addr add 10.0.0.1/24 dev tap0 && ip link set tap0 up 2>&1") != 0)
			return "configuring tap0 with ip(8) failed (CAP_NET_ADMIN)";
		return "";
	}

	// Runs a Python 3 program; "ok NAME" when it printed OK, else "fail NAME ...".
	static std::string Check(const char* name, const std::string& program) {
		std::string out;
		const int status = tcpiptest::RunCommand("/usr/bin/python3 -c \"" + program + "\" 2>&1", &out);
		if (status == 0 && out.find("OK") != std::string::npos)
			return std::string("ok ") + name + "\n";
		return std::string("fail ") + name + " status " + std::to_string(status) + ": " + out.substr(0, 300) + "\n";
	}

	// Frames between the TAP device and the channel.
	void Bridge() {
		tap = Communication::EthernetConnector::New();
		tap->Initialize(app.get(), "Tap");
		tap->Ingress = Communication::Connector::IngressFunction([this](const Communication::Connector::Event& event) {
			if (auto frame = Frames::InterfaceCast<Frames::Frame>(event)) {
				const auto bytes = frame->PeekData();
				if (write(tapFd, bytes.data(), bytes.size()) < 0) {
				}
			}
			return Communication::Connector::IngressActions::Ignored;
		});
		tap->AttachToChannel(Channel(), false);
	}
	// Hands what the TAP device has to the channel, waiting at most a millisecond.
	void Pump(std::vector<uint8_t>& buffer) {
		pollfd p{tapFd, POLLIN, 0};
		while (::poll(&p, 1, 1) > 0) {
			const ssize_t n = read(tapFd, buffer.data(), buffer.size());
			if (n <= 0)
				return;
			auto frame = Frames::EthernetFrame::New(Core::BytesView::Copy(buffer.data(), static_cast<size_t>(n)), {},
			                                        nullptr, nullptr, 0);
			Channel()->SubmitTraffic(frame, tap);
			p.revents = 0;
		}
	}

	int tapFd = -1;
	std::shared_ptr<Communication::EthernetConnector> tap;
};

TEST_F(SocketsAgainstLinux, KernelClientsAndServersTalkToASimulatedHost) {
	std::mutex mutex;
	std::condition_variable changed;
	std::string skip, report;
	bool ready = false, done = false;
	std::atomic<bool> clientStart{false}, clientDone{false};

	std::thread kernelSide([&] {
		const std::string reason = MakeNamespace();
		{
			std::lock_guard lock(mutex);
			skip = reason;
			ready = true;
			done = !reason.empty();
		}
		changed.notify_all();
		if (!reason.empty())
			return;
		std::string lines;
		lines += Check("udp-echo", "import socket,os\n"
		                           "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.settimeout(10)\n"
		                           "d=os.urandom(1000)\n"
		                           "s.sendto(d,('10.0.0.2',7)); r=s.recvfrom(4096)[0]\n"
		                           "print('OK' if r==d else 'DIFFERENT')");
		lines += Check("tcp-echo-1MB", "import socket,os,hashlib,threading\n"
		                               "d=os.urandom(1<<20)\n"
		                               "s=socket.create_connection(('10.0.0.2',7),timeout=60)\n"
		                               "t=threading.Thread(target=s.sendall,args=(d,)); t.start()\n"
		                               "r=bytearray()\n"
		                               "while len(r)<len(d):\n"
		                               "  c=s.recv(65536)\n"
		                               "  if not c: break\n"
		                               "  r+=c\n"
		                               "t.join(); s.close()\n"
		                               "print('OK' if hashlib.sha256(r).digest()==hashlib.sha256(d).digest() else 'DIFFERENT %d' % len(r))");
		std::thread server([&] {
			const std::string result =
			    Check("tcp-client", "import socket\n"
			                        "l=socket.socket(); l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
			                        "l.bind(('10.0.0.1',9000)); l.listen(1); l.settimeout(60)\n"
			                        "c,_=l.accept(); c.settimeout(60); n=0\n"
			                        "while n<(1<<20):\n"
			                        "  x=c.recv(65536)\n"
			                        "  if not x: break\n"
			                        "  n+=len(x); c.sendall(x)\n"
			                        "c.close(); print('OK' if n==1<<20 else 'SHORT %d' % n)");
			std::lock_guard lock(mutex);
			lines += result;
		});
		// The client starts once the server listens.
		tcpiptest::RunCommand("for i in $(seq 100); do ss -ltn | grep -q ':9000' && break; sleep 0.05; done");
		clientStart = true;
		server.join();
		for (int i = 0; i < 600 && !clientDone; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		std::lock_guard lock(mutex);
		report = lines;
		done = true;
	});

	{
		std::unique_lock lock(mutex);
		changed.wait(lock, [&] { return ready; });
	}
	if (!skip.empty()) {
		kernelSide.join();
		GTEST_SKIP() << skip;
	}
	auto b = Host("B", "10.0.0.2", "02:00:00:00:00:02");
	Bridge();
	TcpEchoServer echo{b->NewIPv4TCPSocket(), {}};
	echo.listener->Bind("", 7);
	echo.listener->Listen(4);
	auto udp = b->NewIPv4UDPSocket();
	udp->Bind("", 7);
	TcpClient client;
	client.data = std::vector<uint8_t>(1 << 20);
	for (size_t i = 0; i < client.data.size(); ++i)
		client.data[i] = static_cast<uint8_t>(i * 7 + i / 251);

	std::vector<uint8_t> buffer(65536);
	auto last = std::chrono::steady_clock::now();
	for (;;) {
		{
			std::lock_guard lock(mutex);
			if (done)
				break;
		}
		Pump(buffer);
		// The stack's clock follows the real one.
		const auto now = std::chrono::steady_clock::now();
		scheduler->Advance(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last));
		last = now;
		scheduler->Pass();
		echo.Serve();
		while (auto datagram = udp->ReceiveFrom(65536))
			udp->SendTo(datagram->Received, datagram->Endpoint->SourceAddress.ToString(), datagram->Endpoint->SourcePort);
		if (clientStart && !client.socket) {
			client.socket = b->NewIPv4TCPSocket();
			client.socket->Connect("10.0.0.1", 9000);
		}
		if (client.socket && !clientDone && client.Step()) {
			client.socket->Close();
			clientDone = true;
		}
	}
	kernelSide.join();
	EXPECT_EQ(report.find("fail"), std::string::npos) << report;
	for (const char* name : {"ok udp-echo", "ok tcp-echo-1MB", "ok tcp-client"})
		EXPECT_NE(report.find(name), std::string::npos) << report;
	EXPECT_TRUE(clientDone);
	EXPECT_TRUE(client.echo == client.data);
}

} // namespace
