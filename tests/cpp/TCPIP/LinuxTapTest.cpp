// The stack against the Linux kernel: inside a network namespace made for the test, the kernel
// holds 10.0.0.1/24 and 2001:db8::1/64 on tap0 and the stack, fed from the TAP device, holds
// 10.0.0.2 and fe80::ff:fe00:2 with MAC 02:00:00:00:00:02 (and autoconfigures an address from
// a router advertisement). Python (sockets and scapy) drives the kernel side; tshark checks the
// harness capture. The stack's clock follows the real one, except while the duplicate address
// check holds it still, so that its address stays tentative however long the kernel takes. Skipped with the missing privilege named when no namespace or TAP device
// can be made.

#include "TCPIP/StackKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tcpiptest;

namespace {

int tapFd = -1;
std::mutex logMutex;

std::vector<uint8_t> Pattern(size_t n) {
	std::vector<uint8_t> v(n);
	uint32_t x = 12345;
	for (auto& b : v) {
		x = x * 1103515245u + 12345u;
		b = static_cast<uint8_t>(x >> 16);
	}
	return v;
}

uint32_t RealNow() {
	using namespace std::chrono;
	return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TapOutput(Stack* context, Stack::Interface*, Stack::NetBuffer* chain) {
	auto* h = reinterpret_cast<HostState*>(context);
	Frame f{h, std::vector<uint8_t>(chain->total), RealNow()};
	Stack::NetBufferCopyOut(chain, 0, -1, f.bytes.data());
	Stack::NetBufferFree(context, chain);
	if (write(tapFd, f.bytes.data(), f.bytes.size()) < 0) {
	}
	std::lock_guard lock(logMutex);
	h->wire->log.push_back(std::move(f));
}

// Runs in the forked child; writes "ok NAME", "fail NAME DETAIL" or "skip REASON" lines.
void RunInNamespace(FILE* report) {
	if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
		std::fprintf(report, "skip creating a network namespace needs CAP_SYS_ADMIN (or unprivileged user namespaces)\n");
		return;
	}
	tapFd = open("/dev/net/tun", O_RDWR);
	ifreq request{};
	std::strncpy(request.ifr_name, "tap0", IFNAMSIZ - 1);
	request.ifr_flags = IFF_TAP | IFF_NO_PI;
	if (tapFd < 0 || ioctl(tapFd, TUNSETIFF, &request) != 0) {
		std::fprintf(report, "skip creating a TAP device needs CAP_NET_ADMIN and /dev/net/tun\n");
		return;
	}
	if (RunCommand("ip link set lo up && ip addr add 10.0.0.1/24 dev tap0 && ip -6 addr add 2001:db8::1/64 dev tap0 nodad && "
	               "ip link set tap0 up && ip -6 route add 2001:db8:1::/64 dev tap0 2>&1") != 0) {
		std::fprintf(report, "skip configuring tap0 with ip(8) failed (CAP_NET_ADMIN)\n");
		return;
	}

	Wire wire;
	wire.deliver = false;
	HostState* h = wire.AddHost("02:00:00:00:00:02", nullptr);
	h->driver.frameOutput = TapOutput;
	wire.clock = RealNow();
	Stack* c = &h->context;
	Stack::InterfaceSetIPv4Address(c, &h->interface, Addr("10.0.0.2"), Addr("255.255.255.0"));
	const uint8_t linkLocal[16] = {};
	Stack::InterfaceAddIPv6Address(c, &h->interface, linkLocal, 1); // fe80::ff:fe00:2
	Stack::SocketHandle echo = UdpSocket(h, 7);
	const uint32_t size = 16384;
	Stack::SocketSetOption(c, echo, Stack::SocketLevel, 6, &size, 4);
	Stack::SocketSetOption(c, echo, Stack::SocketLevel, 5, &size, 4);

	// A TCP echo server on port 7 and, on request, a client sending 4 MB to 10.0.0.1:9000.
	const uint32_t wide = 65536;
	Stack::SocketHandle tcpListener = Stack::SocketOpen(c, Stack::FamilyIPv4, 1, 0);
	Stack::SocketSetOption(c, tcpListener, Stack::SocketLevel, 5, &wide, 4);
	Stack::SocketSetOption(c, tcpListener, Stack::SocketLevel, 6, &wide, 4);
	Stack::SocketAddress tcpLocal = SockAddr("0.0.0.0", 7);
	Stack::SocketBind(c, tcpListener, &tcpLocal, sizeof tcpLocal);
	Stack::SocketListen(c, tcpListener, 4);
	Stack::SocketHandle tcpListener6 = Stack::SocketOpen(c, Stack::FamilyIPv6, 1, 0);
	Stack::SocketSetOption(c, tcpListener6, Stack::SocketLevel, 5, &wide, 4);
	Stack::SocketSetOption(c, tcpListener6, Stack::SocketLevel, 6, &wide, 4);
	Stack::SocketAddress tcpLocal6{Stack::FamilyIPv6, tcpLocal.port, 0, {}};
	Stack::SocketBind(c, tcpListener6, &tcpLocal6, sizeof tcpLocal6);
	Stack::SocketListen(c, tcpListener6, 4);
	struct EchoConnection {
		Stack::SocketHandle socket;
		std::vector<uint8_t> pending;
		bool peerClosed = false;
	};
	std::vector<EchoConnection> echoes;
	std::atomic<bool> clientStart{false}, clientDone{false};
	std::vector<uint8_t> clientData = Pattern(4u << 20), clientEcho;
	size_t clientSent = 0;
	Stack::SocketHandle client = nullptr;
	const auto serveTcp = [&](std::vector<uint8_t>& buffer) {
		for (Stack::SocketHandle listener : {tcpListener, tcpListener6})
			while (Stack::SocketHandle accepted = Stack::SocketAccept(c, listener, nullptr, nullptr))
				echoes.push_back(EchoConnection{accepted, {}, false});
		for (auto it = echoes.begin(); it != echoes.end();) {
			int n;
			while ((n = Stack::SocketReceive(c, it->socket, buffer.data(), buffer.size(), 0)) > 0)
				it->pending.insert(it->pending.end(), buffer.begin(), buffer.begin() + n);
			bool failed = false;
			if (n < 0) {
				if (Stack::LastError(c) == Stack::ClosedByPeer)
					it->peerClosed = true;
				else
					failed = true;
			}
			if (!it->pending.empty() && !failed) {
				const int sent = Stack::SocketSend(c, it->socket, it->pending.data(), it->pending.size(), 0);
				if (sent > 0)
					it->pending.erase(it->pending.begin(), it->pending.begin() + sent);
			}
			if (failed || (it->peerClosed && it->pending.empty())) {
				Stack::SocketClose(c, it->socket); // the rest of the echo, then FIN
				it = echoes.erase(it);
			} else {
				++it;
			}
		}
		if (clientStart && client == nullptr) {
			client = Stack::SocketOpen(c, Stack::FamilyIPv4, 1, 0);
			Stack::SocketSetOption(c, client, Stack::SocketLevel, 5, &wide, 4);
			Stack::SocketSetOption(c, client, Stack::SocketLevel, 6, &wide, 4);
			Stack::SocketAddress to = SockAddr("10.0.0.1", 9000);
			Stack::SocketConnect(c, client, &to, sizeof to);
		}
		if (client != nullptr && !clientDone) {
			if (clientSent < clientData.size()) {
				const int sent = Stack::SocketSend(c, client, clientData.data() + clientSent, clientData.size() - clientSent, 0);
				if (sent > 0)
					clientSent += static_cast<size_t>(sent);
			}
			int n;
			while ((n = Stack::SocketReceive(c, client, buffer.data(), buffer.size(), 0)) > 0)
				clientEcho.insert(clientEcho.end(), buffer.begin(), buffer.begin() + n);
			if (clientEcho.size() >= clientData.size()) {
				Stack::SocketClose(c, client);
				clientDone = true;
			}
		}
	};

	std::atomic<bool> running{true}, clockHeld{false};
	std::thread harness([&] {
		std::vector<uint8_t> buffer(65536);
		uint32_t lastPoll = RealNow();
		while (running) {
			serveTcp(buffer);
			pollfd p{tapFd, POLLIN, 0};
			if (::poll(&p, 1, echoes.empty() && !clientStart ? 10 : 1) > 0) {
				const ssize_t n = read(tapFd, buffer.data(), buffer.size());
				if (n > 0) {
					std::vector<uint8_t> frame(buffer.begin(), buffer.begin() + n);
					Stack::Lock(c);
					if (!clockHeld)
						wire.clock = RealNow();
					{
						std::lock_guard lock(logMutex);
						wire.log.push_back(Frame{nullptr, frame, wire.clock});
					}
					Stack::SectionEnter(c);
					Stack::EthernetInput(c, &h->interface, frame.data(), frame.size());
					Stack::SectionLeave(c);
					Stack::Unlock(c);
				}
			}
			Stack::SocketAddress from{};
			uint64_t fromLength = sizeof from;
			int got;
			while ((got = Stack::SocketReceiveFrom(c, echo, buffer.data(), buffer.size(), 0, &from, &fromLength, nullptr, nullptr)) > 0)
				Stack::SocketSendTo(c, echo, buffer.data(), static_cast<uint64_t>(got), 0, &from, sizeof from);
			if (static_cast<uint32_t>(RealNow() - lastPoll) >= 50) {
				lastPoll = RealNow();
				Stack::Lock(c);
				if (!clockHeld)
					wire.clock = lastPoll;
				Stack::Unlock(c);
				Stack::Poll(c);
			}
		}
	});

	// The state of one of the stack's IPv6 addresses (0 when it holds none such).
	const auto stateOf = [&](const std::vector<uint8_t>& wanted) {
		uint8_t address[16];
		uint32_t state = 0;
		for (uint32_t n = 0; Stack::InterfaceGetIPv6Address(c, &h->interface, n, address, &state, nullptr) == 1; ++n)
			if (std::memcmp(address, wanted.data(), 16) == 0)
				return state;
		return 0u;
	};
	const auto check = [&](const char* name, const std::string& command, const std::string& expect = "OK") {
		std::string out;
		const int status = RunCommand(command + " 2>&1", &out);
		if (status == 0 && out.find(expect) != std::string::npos)
			std::fprintf(report, "ok %s\n", name);
		else
			std::fprintf(report, "fail %s status %d: %s\n", name, status, out.substr(0, 300).c_str());
		std::fflush(report);
	};
	check("udp-echo", "/usr/bin/python3 -c \"import socket,os\n"
	                  "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.settimeout(5)\n"
	                  "d=os.urandom(1200)\n"
	                  "s.sendto(d,('10.0.0.2',7)); r=s.recvfrom(4096)[0]\n"
	                  "print('OK' if r==d else 'DIFFERENT')\"");
	check("neighbour", "ip neigh show dev tap0", "02:00:00:00:00:02");
	if (HaveScapy()) {
		check("icmp-3000", "/usr/bin/python3 -c \"import socket\n"
		                   "from scapy.all import IP, ICMP, send, conf\n"
		                   "conf.verb=0\n"
		                   "r=socket.socket(socket.AF_INET,socket.SOCK_RAW,socket.IPPROTO_ICMP); r.settimeout(5)\n"
		                   "send(IP(dst='10.0.0.2')/ICMP(id=77)/(b'x'*3000))\n"
		                   "while True:\n"
		                   "  p=IP(r.recv(65535))\n"
		                   "  if p.haslayer(ICMP) and p[ICMP].type==0 and p[ICMP].id==77: break\n"
		                   "print('OK' if bytes(p[ICMP].payload)==b'x'*3000 else 'DIFFERENT %d' % len(bytes(p[ICMP].payload)))\"");
		check("conflict", "/usr/bin/python3 -c \"from scapy.all import Ether, ARP, sendp, get_if_hwaddr, conf\n"
		                  "conf.verb=0\n"
		                  "m=get_if_hwaddr('tap0')\n"
		                  "sendp(Ether(dst='ff:ff:ff:ff:ff:ff',src=m)/ARP(op=1,hwsrc=m,psrc='10.0.0.2',pdst='10.0.0.2'),iface='tap0')\n"
		                  "print('OK')\"");
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		if (Stack::InterfaceGetAddressConflict(c, &h->interface) == 1)
			std::fprintf(report, "ok conflict-flag\n");
		else
			std::fprintf(report, "fail conflict-flag not set\n");
		// Echo through a kernel ICMPv6 socket (the kernel fills in the checksum and scope).
		const char* echo6 = "/usr/bin/python3 -c \"import socket\n"
		                    "s=socket.socket(socket.AF_INET6,socket.SOCK_RAW,socket.IPPROTO_ICMPV6); s.settimeout(5)\n"
		                    "s.sendto(bytes([128,0,0,0,0,66,0,1])+b'y'*500,('%s',0))\n"
		                    "while True:\n"
		                    "  p=s.recv(4096)\n"
		                    "  if p[0]==129 and p[5]==66: break\n"
		                    "print('OK' if p[8:]==b'y'*500 else 'DIFFERENT')\"";
		char command[1024];
		std::snprintf(command, sizeof command, echo6, "fe80::ff:fe00:2%tap0");
		check("icmpv6-echo-link-local", command);
		check("router-advertisement", "/usr/bin/python3 -c \"from scapy.all import Ether, IPv6, ICMPv6ND_RA, ICMPv6NDOptPrefixInfo, ICMPv6NDOptSrcLLAddr, sendp, get_if_hwaddr, conf\n"
		                              "import subprocess\n"
		                              "conf.verb=0\n"
		                              "m=get_if_hwaddr('tap0')\n"
		                              "ll=subprocess.run(['ip','-6','-o','addr','show','dev','tap0','scope','link'],capture_output=True,text=True).stdout.split()[3].split('/')[0]\n"
		                              "sendp(Ether(src=m,dst='33:33:00:00:00:01')/IPv6(src=ll,dst='ff02::1',hlim=255)/ICMPv6ND_RA(routerlifetime=1800)/"
		                              "ICMPv6NDOptSrcLLAddr(lladdr=m)/ICMPv6NDOptPrefixInfo(prefix='2001:db8:1::',prefixlen=64,L=1,A=1,validlifetime=3600,preferredlifetime=3600),iface='tap0')\n"
		                              "print('OK')\"");
		// Waits (at most 30 s) for the autoconfigured address to pass duplicate address detection.
		for (int i = 0; i < 300 && stateOf(V6("2001:db8:1::ff:fe00:2")) != 2; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		std::snprintf(command, sizeof command, echo6, "2001:db8:1::ff:fe00:2");
		check("icmpv6-echo-autoconfigured", command);
	} else {
		std::fprintf(report, "note python3-scapy missing: ICMP and ARP conflict checks skipped\n");
	}
	// Duplicate address detection by the kernel: the stack holds 2001:db8::77 tentative (its
	// clock held still) until the kernel, given the same address, solicits it from ::; the
	// stack then drops the address. Waits on what arrives, for at most 30 s.
	{
		const auto target = V6("2001:db8::77");
		const auto held = [&] { return stateOf(target) != 0; };
		const auto kernelSolicited = [&] {
			std::lock_guard lock(logMutex);
			for (const Frame& f : wire.log)
				if (f.from == nullptr && f.bytes.size() >= 14 + 40 + 24 && Be16(f.bytes.data() + 12) == 0x86DD && f.bytes[20] == 58 &&
				    f.bytes[54] == 135 && std::all_of(f.bytes.begin() + 22, f.bytes.begin() + 38, [](uint8_t b) { return b == 0; }) &&
				    std::equal(target.begin(), target.end(), f.bytes.begin() + 62))
					return true;
			return false;
		};
		Stack::Lock(c);
		clockHeld = true;
		Stack::Unlock(c);
		Stack::InterfaceAddIPv6Address(c, &h->interface, target.data(), 0);
		const bool tentative = held();
		check("kernel-takes-address", "ip -6 addr add 2001:db8::77/64 dev tap0 && echo OK");
		bool solicited = false;
		for (int i = 0; i < 300 && !(solicited = kernelSolicited()); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		// The frame is logged before the stack takes it: let the input finish under the lock.
		Stack::Lock(c);
		const bool dropped = !held();
		Stack::Unlock(c);
		if (tentative && solicited && dropped)
			std::fprintf(report, "ok kernel-duplicate-address\n");
		else
			std::fprintf(report, "fail kernel-duplicate-address tentative %d kernel solicited %d dropped %d\n", tentative, solicited, dropped);
		Stack::Lock(c);
		clockHeld = false;
		Stack::Unlock(c);
	}
	// A python client sends `megabytes` MB to the stack's echo port and compares the SHA-256.
	const auto tcpEcho = [&](const char* name, const char* address, int megabytes) {
		char command[1024];
		std::snprintf(command, sizeof command,
		              "/usr/bin/python3 -c \"import socket,os,hashlib,threading\n"
		              "d=os.urandom(%d<<20)\n"
		              "s=socket.create_connection(('%s',7),timeout=60)\n"
		              "t=threading.Thread(target=s.sendall,args=(d,)); t.start()\n"
		              "r=bytearray()\n"
		              "while len(r)<len(d):\n"
		              "  c=s.recv(65536)\n"
		              "  if not c: break\n"
		              "  r+=c\n"
		              "t.join(); s.close()\n"
		              "print('OK' if hashlib.sha256(r).digest()==hashlib.sha256(d).digest() else 'DIFFERENT %%d' %% len(r))\"",
		              megabytes, address);
		check(name, command);
	};
	tcpEcho("tcp-echo-4MB", "10.0.0.2", 4);
	check("tcp-half-close", "/usr/bin/python3 -c \"import socket,os,threading\n"
	                        "d=os.urandom(300000)\n"
	                        "s=socket.create_connection(('10.0.0.2',7),timeout=60)\n"
	                        "def w():\n"
	                        "  s.sendall(d); s.shutdown(socket.SHUT_WR)\n"
	                        "t=threading.Thread(target=w); t.start()\n"
	                        "r=bytearray()\n"
	                        "while True:\n"
	                        "  c=s.recv(65536)\n"
	                        "  if not c: break\n"
	                        "  r+=c\n"
	                        "t.join(); s.close()\n"
	                        "print('OK' if r==d else 'DIFFERENT %d' % len(r))\"");
	tcpEcho("tcp6-echo-1MB", "fe80::ff:fe00:2%tap0", 1);
	{
		std::string serverOut;
		std::thread server([&] {
			RunCommand("/usr/bin/python3 -c \"import socket,hashlib\n"
			           "l=socket.socket(); l.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
			           "l.bind(('10.0.0.1',9000)); l.listen(1); l.settimeout(60)\n"
			           "c,_=l.accept(); c.settimeout(60); h=hashlib.sha256()\n"
			           "while True:\n"
			           "  x=c.recv(65536)\n"
			           "  if not x: break\n"
			           "  h.update(x); c.sendall(x)\n"
			           "print(h.hexdigest())\" 2>&1",
			           &serverOut);
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(1000));
		clientStart = true;
		for (int i = 0; i < 600 && !clientDone; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		server.join();
		std::string expected;
		const bool same = clientDone && clientEcho == clientData;
		char path[] = "/tmp/tarqo-tcp-XXXXXX";
		const int fd = mkstemp(path);
		if (fd >= 0) {
			if (write(fd, clientData.data(), clientData.size()) < 0) {
			}
			close(fd);
			RunCommand(std::string("sha256sum ") + path + " | cut -c1-64", &expected);
			unlink(path);
		}
		if (same && serverOut.find(expected.substr(0, 64)) != std::string::npos)
			std::fprintf(report, "ok tcp-client-4MB\n");
		else
			std::fprintf(report, "fail tcp-client-4MB done %d echoed %zu server said %s\n", clientDone.load(), clientEcho.size(),
			             serverOut.substr(0, 200).c_str());
	}
	running = false;
	harness.join();
	if (HaveTshark()) {
		char path[] = "/tmp/tarqo-tap-XXXXXX";
		const int fd = mkstemp(path);
		close(fd);
		{
			std::lock_guard lock(logMutex);
			wire.WritePcap(path);
		}
		std::string out;
		RunCommand(std::string("tshark -r ") + path +
		               " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -o icmpv6.check_checksum:TRUE -Y "
		               "'ip.checksum.status==\"Bad\"||udp.checksum.status==\"Bad\"||icmp.checksum.status==\"Bad\"||"
		               "icmpv6.checksum.status==\"Bad\"||_ws.malformed' 2>/dev/null",
		           &out);
		std::string count;
		RunCommand(std::string("tshark -r ") + path + " 2>/dev/null | wc -l", &count);
		if (out.empty() && std::atoi(count.c_str()) > 0)
			std::fprintf(report, "ok tshark\n");
		else
			std::fprintf(report, "fail tshark bad packets: %s\n", out.substr(0, 300).c_str());
		std::string badTcp, resets, syns;
		RunCommand(std::string("tshark -r ") + path +
		               // Only the stack's own segments are judged: the kernel may write a TCP
		               // checksum as 0xFFFF, which tshark calls bad though it verifies.
		               " -o tcp.check_checksum:TRUE -Y '(ip.src==10.0.0.2&&tcp.checksum.status==\"Bad\")||_ws.malformed' 2>/dev/null",
		           &badTcp);
		RunCommand(std::string("tshark -r ") + path + " -Y 'tcp.flags.reset==1' 2>/dev/null", &resets);
		RunCommand(std::string("tshark -r ") + path + " -Y 'tcp.flags.syn==1' 2>/dev/null | wc -l", &syns);
		if (badTcp.empty() && resets.empty() && std::atoi(syns.c_str()) >= 6)
			std::fprintf(report, "ok tshark-tcp\n");
		else
			std::fprintf(report, "fail tshark-tcp bad: %s resets: %s syn lines: %s\n", badTcp.substr(0, 200).c_str(),
			             resets.substr(0, 300).c_str(), syns.c_str());
		unlink(path);
	} else {
		std::fprintf(report, "note tshark missing: capture check skipped\n");
	}
}

TEST(AgainstLinux, TapDeviceInANetworkNamespace) {
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		close(fds[0]);
		FILE* report = fdopen(fds[1], "w");
		RunInNamespace(report);
		std::fclose(report);
		_exit(0);
	}
	close(fds[1]);
	std::string text;
	char buffer[4096];
	ssize_t n;
	while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
		text.append(buffer, static_cast<size_t>(n));
	close(fds[0]);
	int status = 0;
	waitpid(child, &status, 0);
	ASSERT_TRUE(WIFEXITED(status)) << text;
	if (text.rfind("skip ", 0) == 0)
		GTEST_SKIP() << text.substr(5);
	EXPECT_EQ(text.find("fail"), std::string::npos) << text;
	EXPECT_NE(text.find("ok udp-echo"), std::string::npos) << text;
	EXPECT_NE(text.find("ok neighbour"), std::string::npos) << text;
	EXPECT_NE(text.find("ok tcp-echo-4MB"), std::string::npos) << text;
	EXPECT_NE(text.find("ok tcp-half-close"), std::string::npos) << text;
	EXPECT_NE(text.find("ok tcp-client-4MB"), std::string::npos) << text;
	EXPECT_NE(text.find("ok kernel-duplicate-address"), std::string::npos) << text;
	std::printf("%s", text.c_str());
}

} // namespace
