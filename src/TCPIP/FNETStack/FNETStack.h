#pragma once

// An embedded IPv4 and IPv6 host stack (Ethernet II, ARP, IPv4, IPv6, ICMP, ICMPv6, IGMP, UDP,
// TCP, raw IP, sockets) whose whole state lives in one context record, `TCPIP::FNETStack`, so
// any number of independent instances live side by side in one process.
//
// The stack has no thread of its own. Its owner allocates a zero-filled record, calls `Init`
// with its host hooks (a recursive mutex) and time hooks (a millisecond clock), adds interfaces
// with their Ethernet driver records, and then drives it: received frames go to `EthernetInput`
// under `Lock` inside a stack section, `Poll` runs the timers and the poll table, and the
// socket calls take the lock themselves. Frames leave through the driver record's output
// function, which owns each chain it is given.
//
// Conventions of every operation:
// - the context comes first; results are 0 (or a count, an entry, a chain, a handle) on success
//   and -1 (or null) on failure, with a code of `Error` in the last-error register (socket
//   layer) or returned directly (IP output functions);
// - a function that receives a net-buffer chain consumes it on every path;
// - addresses and ports are kept in network byte order inside records;
// - times are u32 milliseconds of the context clock, compared as unsigned differences, so
//   they are correct across the wrap;
// - public entry points take the stack lock; internal ones expect it held (asserted in debug
//   builds) and run inside a stack section.
//
// Tables (protocols, timers, services, socket slots) are built by `Init` and torn down by
// `Release`. Only the IPv4 identification counter is shared between contexts, and it is atomic;
// everything else belongs to one context and is used by one thread at a time: every entry point
// but `ArpLookup`, the pure conversions and the net-buffer and checksum functions on chains the
// caller owns needs the stack lock (the public ones take it themselves).
//

#include <cstddef>
#include <cstdint>

namespace TCPIP {

struct FNETStack {
	// ---- error codes (the one table of the stack) ----
	enum Error : int32_t {
		NoFreeSocket = -2,
		NoMemory = -3,
		NoConnection = -4,
		NotBound = -5,
		InvalidArgument = -6,
		DestinationUnspecified = -7,
		MessageTooLong = -8,
		UnknownOption = -9,
		NoProtocol = -10,
		NotSupported = -11,
		FamilyNotSupported = -12,
		AddressInUse = -14,
		AddressNotAvailable = -15,
		NetworkUnreachable = -16,
		TimedOut = -17,
		ConnectionRefused = -18,
		AlreadyConnected = -19,
		NotConnected = -20,
		ShutDown = -21,
		InProgress = -22,
		ConnectTimedOut = -23,
		HostUnreachable = -24,
		NotInitialised = -25,
		ClosedByPeer = -26,
		IPv6Disabled = -27,
		BadHandle = -28,
	};

	struct NetBuffer {
		NetBuffer* next;      // next segment of the same chain
		NetBuffer* nextChain; // next chain of a queue (first buffer only)
		uint32_t* block;      // reference count followed by the bytes
		uint8_t* data;
		uint64_t length;
		uint64_t total; // first buffer only
		uint32_t flags; // first buffer only: LinkBroadcast, LinkMulticast
	};
	static constexpr uint32_t LinkBroadcast = 2;
	static constexpr uint32_t LinkMulticast = 4;

	struct HostHooks {
		int (*create)(FNETStack* context, void** handle, const void* argument);
		void (*destroy)(FNETStack* context, void** handle);
		void (*lock)(FNETStack* context, void** handle);
		void (*unlock)(FNETStack* context, void** handle);
	};
	struct TimeHooks {
		uint32_t (*now)(FNETStack* context);
		void (*delay)(uint32_t milliseconds);
	};
	struct InitParams {
		void* heapArea;
		uint64_t heapSize; // UINT64_MAX: the process heap without bound
		const HostHooks* hostHooks;
		const TimeHooks* timeHooks;
	};

	using ServiceFunction = void (*)(FNETStack* context, void* argument);
	struct Service {
		Service* next;
		uint32_t id;
		ServiceFunction preTrigger;
		ServiceFunction function;
		int32_t pending;
		void* argument;
	};
	struct Timer {
		Timer* next;
		uint32_t lastRun;
		uint32_t period;
		ServiceFunction function;
		void* argument;
	};
	struct PollTableEntry {
		void (*function)(void* argument);
		uint32_t running;
		void* argument;
	};

	// Socket address: family bits 1 IPv4, 2 IPv6; port and address in network order.
	struct SocketAddress {
		uint16_t family;
		uint16_t port;
		uint32_t scopeId;
		uint8_t address[16];
	};
	static constexpr uint16_t FamilyIPv4 = 1;
	static constexpr uint16_t FamilyIPv6 = 2;
	static constexpr uint16_t FamilyAny = 3;

	struct Interface;
	// MII register access (IEEE 802.3 clause 22) offered by a link's driver.
	struct PhyAccess {
		int (*read)(Interface* interface, uint32_t reg, uint16_t* value);
		int (*write)(Interface* interface, uint32_t reg, uint16_t value);
	};
	struct InterfaceType {
		uint32_t type;
		uint64_t hardwareAddressLength;
		int (*init)(FNETStack* context, Interface* interface, uint32_t index, uint64_t hardwareAddressLength);
		void (*release)(FNETStack* context, Interface* interface);
		void (*ip4Output)(FNETStack* context, Interface* interface, uint32_t nextHop, NetBuffer* chain);
		void (*addressChanged)(FNETStack* context, Interface* interface);
		void (*drain)(FNETStack* context, Interface* interface);
		int (*getHardwareAddress)(FNETStack* context, Interface* interface, uint8_t* out, uint64_t length);
		int (*setHardwareAddress)(FNETStack* context, Interface* interface, const uint8_t* address);
		int (*getLinkStatus)(FNETStack* context, Interface* interface);
		int (*getStatistics)(FNETStack* context, Interface* interface, void* out);
		void (*ip4MulticastJoin)(FNETStack* context, Interface* interface, uint32_t group);
		void (*ip4MulticastLeave)(FNETStack* context, Interface* interface, uint32_t group);
		void (*ip6MulticastJoin)(FNETStack* context, Interface* interface, const uint8_t* group);
		void (*ip6MulticastLeave)(FNETStack* context, Interface* interface, const uint8_t* group);
		void (*ip6Output)(FNETStack* context, Interface* interface, const uint8_t* source, const uint8_t* nextHop, NetBuffer* chain);
		const PhyAccess* phyAccess;
	};

	struct ArpEntry {
		uint8_t mac[6];
		uint32_t address; // 0 = free
		uint32_t updated;
		NetBuffer* pending;
		uint32_t pendingSince;
	};
	static constexpr int ArpEntries = 100;
	struct ArpTable {
		ArpEntry entries[ArpEntries];
		Timer* sweepTimer;
		uint32_t conflictService;
		uint32_t probeAddress;
	};

	struct EthernetDriverRecord {
		void* ownerData;
		uint8_t phyAddress;
		void (*frameOutput)(FNETStack* context, Interface* interface, NetBuffer* chain);
		void (*multicastAdd)(FNETStack* context, Interface* interface, const uint8_t* mac);
		void (*multicastRemove)(FNETStack* context, Interface* interface, const uint8_t* mac);
		void (*ownerHook)();
		int (*phyResetHook)(FNETStack* context, Interface* interface);
		ArpTable arp;
	};

	struct InterfaceIPv6Address {
		uint8_t address[16];
		uint32_t state; // 0 unused, 1 tentative, 2 preferred
		uint32_t kind;  // 0 as given, 1 identifier from the hardware address
		uint8_t solicitedNode[16];
		uint32_t created;  // ms of the context clock
		uint32_t lifetime; // seconds, all bits set = infinite
	};
	static constexpr int IPv6AddressesPerInterface = 5;

	struct Interface {
		char name[128];
		uint64_t mtu;
		void* driverData;
		const InterfaceType* type;
		Interface* next;
		Interface* prev;
		uint32_t scopeId;
		uint32_t reserved;
		uint32_t linkStatus;
		uint32_t linkPollTime;
		uint32_t ip4Address;
		uint32_t classfulNetwork;
		uint32_t classfulMask;
		uint32_t subnet;
		uint32_t subnetMask;
		uint32_t classfulBroadcast;
		uint32_t subnetBroadcast;
		uint32_t gateway;
		uint32_t dnsServer;
		uint32_t addressAutomatic;
		uint32_t addressConflict;
		ArpTable* arp;
		InterfaceIPv6Address ip6[IPv6AddressesPerInterface];
		void* neighbourDiscovery;
		uint64_t pathMtu;
		uint32_t pathMtuTime;
		Timer* pathMtuTimer;
	};

	struct Socket;
	struct ProtocolDescriptor;
	struct SocketOperations {
		uint32_t connectionOriented;
		int (*attach)(FNETStack* context, Socket* socket);
		int (*detach)(FNETStack* context, Socket* socket);
		int (*connect)(FNETStack* context, Socket* socket, const SocketAddress* destination);
		Socket* (*accept)(FNETStack* context, Socket* socket);
		int (*receive)(FNETStack* context, Socket* socket, uint8_t* buffer, uint64_t length, uint32_t flags, SocketAddress* source, SocketAddress* destination);
		int (*send)(FNETStack* context, Socket* socket, const uint8_t* data, uint64_t length, uint32_t flags, const SocketAddress* destination);
		int (*shutdown)(FNETStack* context, Socket* socket, uint32_t how);
		int (*setOption)(FNETStack* context, Socket* socket, uint32_t level, uint32_t option, const void* value, uint64_t length);
		int (*getOption)(FNETStack* context, Socket* socket, uint32_t level, uint32_t option, void* value, uint64_t* length);
		int (*listen)(FNETStack* context, Socket* socket, uint64_t backlog);
	};
	struct ProtocolDescriptor {
		Socket* sockets;
		uint16_t family;
		uint32_t type; // 0 none, 1 stream, 2 datagram, 3 raw
		uint32_t protocol;
		int (*init)(FNETStack* context);
		void (*release)(FNETStack* context);
		void (*input)(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* payload, NetBuffer* ipPacket);
		void (*controlInput)(FNETStack* context, uint32_t kind, SocketAddress* source, SocketAddress* destination, NetBuffer* offending);
		void (*drain)(FNETStack* context);
		const SocketOperations* operations;
	};
	struct SocketBuffer {
		uint64_t count;
		uint64_t limit;
		NetBuffer* chain;
		uint32_t shut;
	};
	struct Ip4MulticastEntry {
		Interface* interface;
		uint32_t group;
		int32_t useCount;
	};
	struct Ip6MulticastEntry {
		Interface* interface;
		uint8_t group[16];
		int32_t useCount; // 0 = free
	};
	struct Socket {
		Socket* next;
		Socket* prev;
		Socket** slot;
		uint32_t state; // 0 closed, 1 disconnecting, 2 connecting, 3 connected, 4 listening
		uint32_t protocol;
		ProtocolDescriptor* descriptor;
		void* controlBlock;
		Socket* partial;
		uint64_t partialCount;
		Socket* completed;
		uint64_t completedCount;
		uint64_t backlog;
		Socket* parent;
		SocketBuffer receive;
		SocketBuffer send;
		SocketAddress foreign;
		SocketAddress local;
		uint8_t ttl;
		uint8_t tos;
		uint8_t multicastTtl;
		uint8_t hopLimit;
		uint8_t multicastHopLimit;
		uint32_t tcpMss;
		uint32_t keepIdle;
		uint32_t keepInterval;
		uint32_t keepProbes;
		uint32_t noDelay;
		uint32_t bsdUrgent;
		int32_t error;
		int32_t pendingError;
		uint32_t lingerTime;
		uint32_t dontRoute;
		uint32_t keepAlive;
		uint32_t lingerOn;
		uint32_t oobInline;
		Ip4MulticastEntry* ip4Membership;
		void* ip6Membership;
	};
	using SocketHandle = Socket**;

	// TCP connection states; the socket state that goes with each is kept in the socket record.
	enum TcpState : uint32_t {
		TcpClosed = 0,
		TcpSynSent = 1,
		TcpSynReceived = 2,
		TcpListen = 3,
		TcpEstablished = 4,
		TcpFinWait1 = 5,
		TcpFinWait2 = 6,
		TcpCloseWait = 7,
		TcpClosing = 8,
		TcpLastAck = 9,
		TcpTimeWait = 10,
	};
	// Per-connection TCP state. Sequence numbers compare modulo 2^32; timers count ticks of the
	// slow timer (500 ms; the delayed-ACK timer: of the fast timer, 200 ms), -1 = stopped.
	struct TcpControlBlock {
		NetBuffer* reassembly; // out-of-order segments, each a 20-byte header then its data
		uint32_t reassemblyBytes;
		uint32_t receiveLimit;
		uint32_t sendUnacknowledged;
		uint32_t sendMaximum;
		uint32_t timedSequence;
		uint32_t advertisedWindow;
		uint16_t ownMss;
		uint8_t receiveShift;
		uint32_t receiveUrgent;
		int32_t urgentMark;
		uint8_t urgentByte;
		uint32_t sendNext;
		uint32_t receiveNext;
		uint32_t sendWindow;
		uint32_t largestSendWindow;
		uint32_t congestionWindow;
		uint32_t ackedBytes;
		uint32_t slowStartThreshold;
		uint16_t sendMss;
		uint8_t sendShift;
		uint32_t sendUrgent;
		uint32_t readSinceUpdate;
		uint32_t duplicateAcks;
		uint32_t baseTimeout;
		uint32_t currentTimeout;
		uint32_t persistTimeout;
		uint32_t backoffSequence;
		uint32_t smoothedRtt;
		uint32_t rttVariance;
		uint32_t rttState; // 0 idle, 1 measuring, 2 invalid
		int32_t abortTimer;
		int32_t keepAliveTimer;
		int32_t closeTimer;
		int32_t retransmitTimer;
		int32_t persistTimer;
		int32_t delayedAckTimer;
		int32_t rttCounter;
		uint32_t state;
		uint32_t stateBeforeSynReceived;
		uint32_t flags;
		uint32_t lastInvalidAck; // ms: when an unacceptable segment was last answered
	};
	static constexpr uint32_t TcpClosedByUser = 0x01, TcpUrgentWaiting = 0x02, TcpFinSent = 0x04, TcpFinReceived = 0x08,
	                          TcpForcedOutput = 0x10, TcpPeerScales = 0x20, TcpSmallHeld = 0x40, TcpUserSend = 0x80;
	static constexpr uint32_t TcpFin = 0x01, TcpSyn = 0x02, TcpRst = 0x04, TcpPsh = 0x08, TcpAck = 0x10, TcpUrg = 0x20;
	// Out-of-order bytes a connection holds are bounded by its receive window; this bounds the
	// number of held segments too (tiny segments cost a descriptor each).
	static constexpr uint32_t TcpReassemblyMaxSegments = 256;
	struct PollEntry {
		SocketHandle socket;
		uint32_t requested;
		uint32_t returned;
	};
	static constexpr uint32_t PollReadable = 1, PollWritable = 2, PollError = 4;
	static constexpr uint32_t MessageOutOfBand = 1, MessagePeek = 2, MessageDontRoute = 4;
	static constexpr uint32_t SocketLevel = 255255, IPv4Level = 0, TcpLevel = 6, IPv6Level = 41;

	struct Ip4Fragment;
	struct Ip4Reassembly;
	struct Ip6Fragment;
	struct Ip6Reassembly;

	static constexpr int PollTableSize = 12;
	static constexpr int MulticastEntries = 10;
	static constexpr int SocketSlots = 1000;
	static constexpr int ProtocolCount = 6;
	// Bounds of IPv4 reassembly per context: datagrams held at once and bytes held in them.
	static constexpr uint32_t ReassemblyMaxDatagrams = 64;
	static constexpr uint64_t ReassemblyMaxBytes = 1u << 20;

	// ---- the context record (zero-filled by its owner) ----
	uint32_t initialised;
	int32_t lastError;
	const HostHooks* hostHooks;
	void* stackMutex;
	const TimeHooks* timeHooks;
	Interface* interfaces;
	Interface* defaultInterface;
	PollTableEntry pollTable[PollTableSize];
	void* pollMutex;
	ProtocolDescriptor icmp;
	Ip4Reassembly* ip4Reassembly;
	Timer* ip4ReassemblyTimer;
	NetBuffer* ip4InputQueue;
	uint64_t ip4InputQueued;
	uint32_t ip4InputService;
	Ip4MulticastEntry ip4Multicast[MulticastEntries];
	void (*addressConflictHandler)(FNETStack* context, Interface* interface);
	ProtocolDescriptor igmp;
	ProtocolDescriptor icmp6;
	Timer* timers;
	uint64_t heapLimit; // 0: unbounded
	uint64_t heapUsed;
	uint32_t sectionDepth;
	Service* services;
	int32_t nextServiceId;
	uint32_t tcpSequenceBase;
	Timer* tcpTimers[2];
	ProtocolDescriptor tcp;
	uint16_t lastEphemeralPort;
	Socket* sockets[SocketSlots];
	void (*socketEventHandler)(FNETStack* context);
	uint32_t socketService;
	ProtocolDescriptor udp;
	ProtocolDescriptor raw;
	ProtocolDescriptor* protocols[ProtocolCount];
	// Reassembly bookkeeping of the bound above, and the lock depth the debug checks read.
	uint32_t ip4ReassemblyCount;
	uint64_t ip4ReassemblyBytes;
	uint32_t ip4ReassemblyCapLogged;
	uint32_t lockDepth;
	// IPv6 input queue and reassembly, bounded like IPv4's.
	NetBuffer* ip6InputQueue;
	uint64_t ip6InputQueued;
	uint32_t ip6InputService;
	Ip6Reassembly* ip6Reassembly;
	Timer* ip6ReassemblyTimer;
	uint32_t ip6ReassemblyCount;
	uint64_t ip6ReassemblyBytes;
	uint32_t ip6ReassemblyCapLogged;
	Ip6MulticastEntry ip6Multicast[MulticastEntries];

	// ---- context, sections and services ----
	static int Init(const InitParams* params, FNETStack* context);
	static void Release(FNETStack* context);
	static void Poll(FNETStack* context);
	static void Lock(FNETStack* context);
	static void Unlock(FNETStack* context);
	static int32_t LastError(const FNETStack* context);
	static void SetLastError(FNETStack* context, int32_t code);
	static void SectionEnter(FNETStack* context);
	static uint32_t SectionLeave(FNETStack* context);
	static int SectionActive(const FNETStack* context);
	static void ServicesInit(FNETStack* context);
	static uint32_t ServiceRegister(FNETStack* context, ServiceFunction function, void* argument);
	static int ServiceRegisterWithId(FNETStack* context, uint32_t id, ServiceFunction preTrigger, ServiceFunction function, void* argument);
	static void ServiceUnregister(FNETStack* context, uint32_t id);
	static uint32_t ServiceTrigger(FNETStack* context, uint32_t id);
	static void ServiceSignal(FNETStack* context, uint32_t id);
	static int PollMutexCreate(FNETStack* context);
	static void PollMutexLock(FNETStack* context);
	static void PollMutexUnlock(FNETStack* context);
	static void PollMutexDestroy(FNETStack* context);
	// True when the caller may run an internal operation: no hooks, or the lock is held.
	static bool LockHeld(const FNETStack* context);

	// ---- timers, poll table, heap, library ----
	static uint32_t Now(FNETStack* context);
	static void Delay(FNETStack* context, uint32_t milliseconds);
	static int TimersInit(FNETStack* context);
	static Timer* TimerAdd(FNETStack* context, uint32_t period, ServiceFunction function, void* argument);
	static void TimerRemove(FNETStack* context, Timer* timer);
	static void TimersRun(FNETStack* context);
	static void TimersRelease(FNETStack* context);
	static int PollTableInit(FNETStack* context);
	static PollTableEntry* PollTableAdd(FNETStack* context, void (*function)(void*), void* argument);
	static void PollTableRemove(FNETStack* context, PollTableEntry* entry);
	static void PollTableRun(FNETStack* context);
	static void PollTableRelease(FNETStack* context);
	static int HeapInit(FNETStack* context, void* area, uint64_t size);
	static void HeapRelease(FNETStack* context);
	static void* HeapAlloc(FNETStack* context, uint64_t size);
	static void* HeapAllocZeroed(FNETStack* context, uint64_t size);
	static void HeapFree(FNETStack* context, void* pointer);
	static uint64_t HeapFreeSize(FNETStack* context);
	static uint64_t HeapLargestBlock(FNETStack* context);
	static uint32_t HostToNet16(uint32_t value);
	static uint32_t HostToNet32(uint32_t value);
	static int CopyString(char* buffer, const char* string, uint64_t size);

	// ---- net buffers and checksum ----
	static NetBuffer* NetBufferAlloc(FNETStack* context, uint64_t length, bool mayDrain);
	static NetBuffer* NetBufferFromData(FNETStack* context, const void* source, uint64_t length, bool mayDrain);
	static NetBuffer* NetBufferCopy(FNETStack* context, const NetBuffer* chain, uint64_t offset, int64_t length, bool mayDrain);
	static void NetBufferCopyOut(const NetBuffer* chain, uint64_t offset, int64_t length, void* destination);
	static NetBuffer* NetBufferFreeOne(FNETStack* context, NetBuffer* buffer);
	static void NetBufferFree(FNETStack* context, NetBuffer* chain);
	static int NetBufferPullup(FNETStack* context, NetBuffer** chain, uint64_t count);
	static void NetBufferTrim(FNETStack* context, NetBuffer** chain, int64_t count);
	static NetBuffer* NetBufferCut(FNETStack* context, NetBuffer** chain, uint64_t offset, uint64_t length);
	static NetBuffer* NetBufferConcat(NetBuffer* a, NetBuffer* b);
	static void NetBufferQueueAppend(NetBuffer** queue, NetBuffer* chain);
	static void NetBufferQueueRemove(FNETStack* context, NetBuffer** queue, NetBuffer* chain);
	static uint32_t ChecksumSum(uint32_t sum, uint64_t length, const void* bytes);
	static uint16_t ChecksumChain(const NetBuffer* chain, uint64_t length);
	static uint16_t Checksum(const void* bytes, uint64_t length);
	static uint16_t ChecksumPartial(const NetBuffer* chain, uint32_t protocol, uint64_t length);
	static uint16_t ChecksumAddAddresses(uint16_t partial, const void* source, const void* destination, uint32_t addressLength);
	static uint16_t ChecksumPseudo(const NetBuffer* chain, uint64_t length, uint32_t protocol, const void* source, const void* destination, uint32_t addressLength);

	// ---- address text ----
	static char* MacToText(const uint8_t* mac, char* buffer);
	static int MacFromText(const char* text, uint8_t* mac);
	static int Ip4FromText(const char* text, uint8_t* out);
	static int Ip6FromText(const char* text, uint8_t* out);
	static char* Ip4ToText(uint32_t address, char* buffer);
	static char* AddressToText(uint32_t family, const uint8_t* address, char* buffer, uint64_t size);
	static int AddressFromText(uint32_t family, const char* text, uint8_t* out, uint64_t size);
	static int SocketAddressFromText(const char* text, SocketAddress* out);

	// ---- interfaces ----
	static int InterfaceAdd(FNETStack* context, Interface* interface, const uint8_t* hardwareAddress, uint64_t length);
	static void InterfaceRemove(FNETStack* context, Interface* interface);
	static void InterfacesRelease(FNETStack* context);
	static void InterfacesDrain(FNETStack* context);
	static void InterfaceSetIPv4Address(FNETStack* context, Interface* interface, uint32_t address, uint32_t netmask);
	static void InterfaceSetGateway(FNETStack* context, Interface* interface, uint32_t gateway);
	static void InterfaceSetDnsServer(FNETStack* context, Interface* interface, uint32_t server);
	static uint32_t InterfaceGetIPv4Address(FNETStack* context, Interface* interface);
	static uint32_t InterfaceGetSubnetMask(FNETStack* context, Interface* interface);
	static uint32_t InterfaceGetGateway(FNETStack* context, Interface* interface);
	static uint32_t InterfaceGetDnsServer(FNETStack* context, Interface* interface);
	static uint32_t InterfaceGetScopeId(FNETStack* context, Interface* interface);
	static uint64_t InterfaceGetMtu(FNETStack* context, Interface* interface);
	static uint32_t InterfaceGetType(FNETStack* context, Interface* interface);
	static uint32_t InterfaceGetAddressAutomatic(FNETStack* context, Interface* interface);
	static void InterfaceSetAddressAutomatic(FNETStack* context, Interface* interface, uint32_t automatic);
	static uint32_t InterfaceGetAddressConflict(FNETStack* context, Interface* interface);
	static void InterfaceClearAddressConflict(FNETStack* context, Interface* interface);
	static void InterfaceGetName(const Interface* interface, char* buffer, uint64_t size);
	static void SetDefaultInterface(FNETStack* context, Interface* interface);
	static Interface* GetDefaultInterface(FNETStack* context);
	static Interface* InterfaceByName(FNETStack* context, const char* name);
	static Interface* InterfaceByIndex(FNETStack* context, uint32_t n);
	static Interface* InterfaceByScopeId(FNETStack* context, uint32_t scopeId);
	static Interface* InterfaceByIPv4Address(FNETStack* context, uint32_t address);
	static Interface* InterfaceByAddress(FNETStack* context, const SocketAddress* address);
	static Interface* InterfaceByIPv6Address(FNETStack* context, const uint8_t* address);
	static int InterfaceIsValid(FNETStack* context, const Interface* interface);
	static int InterfaceIsConnected(FNETStack* context, Interface* interface);
	static int InterfaceGetHardwareAddress(FNETStack* context, Interface* interface, uint8_t* buffer, uint64_t size);
	static int InterfaceSetHardwareAddress(FNETStack* context, Interface* interface, const uint8_t* address, uint64_t length);
	static int InterfaceGetStatistics(FNETStack* context, Interface* interface, void* out);
	static void InterfaceIPv4MulticastJoin(FNETStack* context, Interface* interface, uint32_t group);
	static void InterfaceIPv4MulticastLeave(FNETStack* context, Interface* interface, uint32_t group);
	static void SetAddressConflictHandler(FNETStack* context, void (*handler)(FNETStack*, Interface*));
	static int InterfaceAddIPv6Address(FNETStack* context, Interface* interface, const uint8_t* address, uint32_t kind);
	static int InterfaceAddIPv6AddressWith(FNETStack* context, Interface* interface, const uint8_t* address, uint32_t kind, uint32_t prefixLength, uint32_t lifetime);
	static int InterfaceRemoveIPv6Address(FNETStack* context, Interface* interface, const uint8_t* address);
	static int InterfaceGetIPv6Address(FNETStack* context, Interface* interface, uint32_t n, uint8_t* address, uint32_t* state, uint32_t* kind);
	static int InterfaceIdentifier(FNETStack* context, Interface* interface, uint8_t* address);
	static void InterfaceAgeIPv6Addresses(FNETStack* context, Interface* interface);
	// Leaves the entry's solicited-node group and frees the entry.
	static void InterfaceRemoveIPv6Entry(FNETStack* context, Interface* interface, InterfaceIPv6Address* entry);
	static void InterfacePathMtuStart(FNETStack* context, Interface* interface);
	static void InterfacePathMtuStop(FNETStack* context, Interface* interface);
	static void InterfaceSetPathMtu(FNETStack* context, Interface* interface, uint64_t mtu);

	// ---- Ethernet ----
	static void EthernetInput(FNETStack* context, Interface* interface, const uint8_t* frame, uint64_t length);
	static void EthernetOutput(FNETStack* context, Interface* interface, uint16_t etherType, const uint8_t* destination, NetBuffer* payload);
	static int EthernetInit(FNETStack* context, Interface* interface);
	static void EthernetRelease(FNETStack* context, Interface* interface);
	static void EthernetIPv4Output(FNETStack* context, Interface* interface, uint32_t nextHop, NetBuffer* chain);
	static void EthernetAddressChanged(FNETStack* context, Interface* interface);
	static void EthernetDrain(FNETStack* context, Interface* interface);
	static void EthernetIPv4MulticastJoin(FNETStack* context, Interface* interface, uint32_t group);
	static void EthernetIPv4MulticastLeave(FNETStack* context, Interface* interface, uint32_t group);
	static void EthernetIPv6MulticastJoin(FNETStack* context, Interface* interface, const uint8_t* group);
	static void EthernetIPv6MulticastLeave(FNETStack* context, Interface* interface, const uint8_t* group);
	static void EthernetIPv6Output(FNETStack* context, Interface* interface, const uint8_t* source, const uint8_t* nextHop, NetBuffer* chain);
	static void Ip4MulticastMac(uint32_t group, uint8_t* mac);
	static void Ip6MulticastMac(const uint8_t* group, uint8_t* mac);
	// PHY management: the plain forms take the stack lock, the Unlocked ones expect it held.
	static int PhyRead(FNETStack* context, Interface* interface, uint32_t reg, uint16_t* value);
	static int PhyWrite(FNETStack* context, Interface* interface, uint32_t reg, uint16_t value);
	static int PhyReadUnlocked(FNETStack* context, Interface* interface, uint32_t reg, uint16_t* value);
	static int PhyWriteUnlocked(FNETStack* context, Interface* interface, uint32_t reg, uint16_t value);
	static uint8_t PhyGetAddress(FNETStack* context, Interface* interface);
	static int PhySetAddress(FNETStack* context, Interface* interface, uint8_t address);
	static uint8_t PhyGetAddressUnlocked(FNETStack* context, Interface* interface);
	static int PhySetAddressUnlocked(FNETStack* context, Interface* interface, uint8_t address);
	static int PhyLinkStatus(FNETStack* context, Interface* interface);
	static void PhyScan(FNETStack* context, Interface* interface, uint8_t start);
	static int PhyInit(FNETStack* context, Interface* interface);

	// ---- ARP ----
	static int ArpInit(FNETStack* context, Interface* interface, ArpTable* table);
	static void ArpRelease(FNETStack* context, Interface* interface);
	static void ArpInput(FNETStack* context, Interface* interface, const uint8_t* ethernetHeader, NetBuffer* packet);
	static int ArpLookup(FNETStack* context, Interface* interface, uint32_t address, uint8_t* mac);
	static void ArpResolve(FNETStack* context, Interface* interface, uint32_t address, NetBuffer* packet);
	static void ArpRequest(FNETStack* context, Interface* interface, uint32_t address);
	static void ArpSendRequest(FNETStack* context, Interface* interface, uint32_t address);
	static ArpEntry* ArpUpdate(FNETStack* context, Interface* interface, uint32_t address, const uint8_t* mac);
	static ArpEntry* ArpRefresh(FNETStack* context, Interface* interface, uint32_t address, const uint8_t* mac);
	static int ArpGetEntry(FNETStack* context, Interface* interface, uint32_t index, uint32_t* address, uint8_t* mac);
	static int ArpAdd(FNETStack* context, Interface* interface, uint32_t address, const uint8_t* mac);
	static int ArpDelete(FNETStack* context, Interface* interface, uint32_t address);
	static void ArpFlush(FNETStack* context, Interface* interface);
	static void ArpDrain(FNETStack* context, Interface* interface);
	static void ArpTimer(FNETStack* context, void* interface);

	// ---- IPv4 ----
	static int Ip4Init(FNETStack* context);
	static void Ip4Release(FNETStack* context);
	static void Ip4Drain(FNETStack* context);
	static void Ip4Enqueue(FNETStack* context, Interface* interface, const uint8_t* ethernetHeader, NetBuffer* packet);
	static int IpInputEnqueue(FNETStack* context, NetBuffer** queue, uint64_t* queued, Interface* interface, const uint8_t* ethernetHeader, NetBuffer* packet);
	static NetBuffer* IpInputDequeue(FNETStack* context, NetBuffer** queue, uint64_t* queued, Interface** interface, uint8_t* ethernetHeader);
	static int Ip4Output(FNETStack* context, Interface* interface, uint32_t source, uint32_t destination, uint8_t protocol, uint8_t tos, uint8_t ttl, NetBuffer* payload, bool dontFragment, bool dontRoute, uint8_t* checksumField);
	static Interface* Ip4Route(FNETStack* context, uint32_t destination);
	static int Ip4IsBroadcast(FNETStack* context, uint32_t address, Interface* interface);
	static uint64_t Ip4MaxPayload();
	static int Ip4NeedsFragmentation(const Interface* interface, uint64_t length);
	static void Ip4HeaderAddresses(const Interface* interface, const uint8_t* header, SocketAddress* source, SocketAddress* destination);
	static Ip4MulticastEntry* Ip4MulticastJoin(FNETStack* context, Interface* interface, uint32_t group);
	static void Ip4MulticastLeave(FNETStack* context, Ip4MulticastEntry* entry);
	static int Ip4GetOption(FNETStack* context, Socket* socket, uint32_t option, void* value, uint64_t* length);
	static int Ip4SetOption(FNETStack* context, Socket* socket, uint32_t option, const void* value, uint64_t length);
	static void Ip4SendToInterface(FNETStack* context, Interface* interface, NetBuffer* datagram, bool dontRoute);

	// ---- IPv6 ----
	static int Ip6Init(FNETStack* context);
	static void Ip6Release(FNETStack* context);
	static void Ip6Drain(FNETStack* context);
	static void Ip6Enqueue(FNETStack* context, Interface* interface, const uint8_t* ethernetHeader, NetBuffer* packet);
	static int Ip6Output(FNETStack* context, Interface* interface, const uint8_t* source, const uint8_t* destination, uint8_t nextHeader, uint8_t hopLimit, NetBuffer* payload, uint8_t* checksumField);
	// Ip6Output with no source selection: sends from exactly `source` (the unspecified address
	// too, as duplicate address detection needs) on `interface`.
	static int Ip6OutputFrom(FNETStack* context, Interface* interface, const uint8_t* source, const uint8_t* destination, uint8_t nextHeader, uint8_t hopLimit, NetBuffer* payload, uint8_t* checksumField);
	// The path MTU when set, never above the link MTU; at least 1280.
	static uint64_t Ip6Mtu(const Interface* interface);
	// The MTU of the link: as a router advertised it, else the interface MTU; at least 1280.
	static uint64_t Ip6LinkMtu(const Interface* interface);
	static int Ip6NeedsFragmentation(const Interface* interface, uint64_t length);
	static Interface* Ip6InterfaceFor(FNETStack* context, const uint8_t* source, const uint8_t* destination);
	static void Ip6HeaderAddresses(const Interface* interface, const uint8_t* header, SocketAddress* source, SocketAddress* destination);
	static void Ip6SolicitedNode(const uint8_t* address, uint8_t* out);
	// The source address for `destination` (RFC 3484 rules 1, 2, 5, 6, 8), preferring
	// `preferred` when given; null when no interface holds an IPv6 address.
	static const InterfaceIPv6Address* Ip6SelectSource(FNETStack* context, Interface* preferred, const uint8_t* destination, Interface** interface);
	static uint32_t Ip6CommonPrefixLength(const uint8_t* a, const uint8_t* b);
	static int Ip6PrefixMatch(const uint8_t* a, const uint8_t* b, uint32_t bits);
	static Ip6MulticastEntry* Ip6MulticastJoin(FNETStack* context, Interface* interface, const uint8_t* group);
	static Ip6MulticastEntry* Ip6MulticastFind(FNETStack* context, const Interface* interface, const uint8_t* group);
	static void Ip6MulticastLeaveEntry(FNETStack* context, Ip6MulticastEntry* entry);
	static void Ip6MulticastLeave(FNETStack* context, Interface* interface, const uint8_t* group);
	// Empties every entry of `interface`, removing each link-layer filter (interface stop).
	static void Ip6MulticastLeaveInterface(FNETStack* context, Interface* interface);
	static int Ip6GetOption(FNETStack* context, Socket* socket, uint32_t option, void* value, uint64_t* length);
	static int Ip6SetOption(FNETStack* context, Socket* socket, uint32_t option, const void* value, uint64_t length);

	// ---- neighbour discovery (RFC 4861) and duplicate address detection (RFC 4862) ----
	enum NeighbourState : uint32_t { NeighbourFree = 0, NeighbourIncomplete = 1, NeighbourReachable = 2, NeighbourStale = 3, NeighbourDelay = 4, NeighbourProbe = 5 };
	struct NeighbourEntry {
		uint8_t address[16];
		uint8_t mac[6];
		uint32_t state;
		uint32_t since;     // ms of the context clock: entry made or state entered
		uint32_t lastProbe; // ms: last solicitation sent
		uint32_t probes;
		NetBuffer* pending; // queue of packets waiting for resolution
		uint32_t router;         // 1: a default router (advertised lifetime non-zero)
		uint32_t routerLifetime; // ms
		uint32_t routerSince;    // ms
	};
	struct PrefixEntry {
		uint8_t prefix[16];
		uint64_t prefixLength;
		uint32_t state;    // 0 free, 1 used
		uint32_t lifetime; // ms; all bits set = infinite
		uint32_t created;  // ms
	};
	struct RedirectEntry {
		uint8_t destination[16]; // all zero = free
		uint8_t target[16];
		uint32_t created; // ms
	};
	struct DnsServerEntry {
		uint8_t address[16];
		uint32_t created;  // ms
		uint32_t lifetime; // ms; 0 = free, all bits set = infinite
	};
	static constexpr int PrefixEntries = 4, RedirectEntries = 4, DnsServerEntries = 3;
	static constexpr int NeighbourEntries = 7;
	static constexpr uint32_t NeighbourQueueLimit = 8;
	struct NeighbourCache {
		NeighbourEntry entries[NeighbourEntries];
		Timer* timer;
		uint32_t ip6Disabled; // the link-local address was found duplicate
		PrefixEntry prefixes[PrefixEntries];
		RedirectEntry redirects[RedirectEntries];
		DnsServerEntry dnsServers[DnsServerEntries];
		uint32_t solicitationsLeft;
		uint32_t lastSolicitation; // ms
		uint8_t hopLimit;          // advertised current hop limit, 0 = default
		uint32_t reachableTime;    // ms, 0 = default
		uint32_t retransmitTimer;  // ms, 0 = default
		uint64_t linkMtu;          // 0 = the interface MTU
	};
	static int NeighbourInit(FNETStack* context, Interface* interface);
	static void NeighbourRelease(FNETStack* context, Interface* interface);
	static void NeighbourResolve(FNETStack* context, Interface* interface, const uint8_t* nextHop, NetBuffer* packet);
	static void NeighbourInput(FNETStack* context, Interface* interface, const uint8_t* source, const uint8_t* destination, uint8_t hopLimit, NetBuffer* message);
	static void NeighbourStartDad(FNETStack* context, Interface* interface, InterfaceIPv6Address* address);
	static NeighbourEntry* NeighbourFind(Interface* interface, const uint8_t* address);
	static bool Ip6Disabled(const Interface* interface);
	// Router discovery (RFC 4861 sections 6.3 and 8), autoconfiguration (RFC 4862 section 5.5.3)
	// and recursive DNS servers (RFC 8106).
	static void NdStartRouterSolicitation(FNETStack* context, Interface* interface);
	static void NdSendRouterSolicitation(FNETStack* context, Interface* interface);
	static void NdRouterTick(FNETStack* context, Interface* interface);
	static void NdRouterAdvertisementInput(FNETStack* context, Interface* interface, const uint8_t* source, uint8_t hopLimit, NetBuffer* message);
	static void NdRedirectInput(FNETStack* context, Interface* interface, const uint8_t* source, uint8_t hopLimit, NetBuffer* message);
	// The first hop for `destination`: a redirect's target, the destination itself when on-link
	// (or with no default router), else a default router.
	static void NdNextHop(Interface* interface, const uint8_t* destination, uint8_t* nextHop);
	static int NdGetDnsServer(Interface* interface, uint32_t index, uint8_t* address);
	// Prints the prefix list of `interface` (null: the first interface) to standard output.
	static void NdPrintPrefixList(FNETStack* context, Interface* interface);
	static NeighbourEntry* NeighbourCreate(FNETStack* context, Interface* interface, const uint8_t* address);
	static void NeighbourSetMac(FNETStack* context, Interface* interface, NeighbourEntry* entry, const uint8_t* mac);

	// ---- sockets ----
	static SocketHandle SocketOpen(FNETStack* context, uint32_t family, uint32_t type, uint32_t protocol);
	static int SocketBind(FNETStack* context, SocketHandle handle, const SocketAddress* address, uint64_t length);
	static int SocketConnect(FNETStack* context, SocketHandle handle, const SocketAddress* address, uint64_t length);
	static int SocketListen(FNETStack* context, SocketHandle handle, uint64_t backlog);
	static SocketHandle SocketAccept(FNETStack* context, SocketHandle handle, SocketAddress* address, uint64_t* length);
	static int SocketSend(FNETStack* context, SocketHandle handle, const void* data, uint64_t length, uint32_t flags);
	static int SocketSendTo(FNETStack* context, SocketHandle handle, const void* data, uint64_t length, uint32_t flags, const SocketAddress* destination, uint64_t destinationLength);
	static int SocketReceive(FNETStack* context, SocketHandle handle, void* buffer, uint64_t length, uint32_t flags);
	static int SocketReceiveFrom(FNETStack* context, SocketHandle handle, void* buffer, uint64_t length, uint32_t flags, SocketAddress* source, uint64_t* sourceLength, SocketAddress* destination, uint64_t* destinationLength);
	static int SocketShutdown(FNETStack* context, SocketHandle handle, uint32_t how);
	static int SocketClose(FNETStack* context, SocketHandle handle);
	static int SocketGetName(FNETStack* context, SocketHandle handle, SocketAddress* address, uint64_t* length);
	static int SocketGetPeerName(FNETStack* context, SocketHandle handle, SocketAddress* address, uint64_t* length);
	static int SocketSetOption(FNETStack* context, SocketHandle handle, uint32_t level, uint32_t option, const void* value, uint64_t length);
	static int SocketGetOption(FNETStack* context, SocketHandle handle, uint32_t level, uint32_t option, void* value, uint64_t* length);
	static int SocketPoll(FNETStack* context, PollEntry* entries, uint64_t count);
	static void SetSocketEventHandler(FNETStack* context, void (*handler)(FNETStack* context));
	// for the transports
	static int SocketSetError(FNETStack* context, Socket* socket, int32_t code);
	static void SocketListInsert(Socket** list, Socket* socket);
	static void SocketListRemove(Socket** list, Socket* socket);
	static void SocketFree(FNETStack* context, Socket** list, Socket* socket);
	static Socket* SocketLookup(FNETStack* context, ProtocolDescriptor* descriptor, uint32_t protocol, const SocketAddress* destination, const SocketAddress* source);
	static uint16_t AllocateEphemeralPort(FNETStack* context, ProtocolDescriptor* descriptor, const SocketAddress* local);
	static void SocketBufferFree(FNETStack* context, SocketBuffer* buffer);
	static int SocketBufferAppend(FNETStack* context, SocketBuffer* buffer, NetBuffer* chain);
	static int SocketBufferAppendDatagram(FNETStack* context, Socket* socket, SocketBuffer* buffer, NetBuffer* payload, const SocketAddress* source, const SocketAddress* destination);
	static int64_t SocketBufferReadStream(FNETStack* context, SocketBuffer* buffer, uint8_t* out, uint64_t length, bool peek);
	static int64_t SocketBufferReadDatagram(FNETStack* context, SocketBuffer* buffer, uint8_t* out, uint64_t length, bool peek, SocketAddress* source, SocketAddress* destination);
	static int SocketSetIPOption(FNETStack* context, Socket* socket, uint32_t level, uint32_t option, const void* value, uint64_t length);
	static int SocketGetIPOption(FNETStack* context, Socket* socket, uint32_t level, uint32_t option, void* value, uint64_t* length);
	static Interface* InterfaceForAddress(FNETStack* context, const SocketAddress* address);
	static bool AddressIsMulticast(const SocketAddress* address);
	static bool AddressIsUnspecified(const SocketAddress* address);
	static bool AddressEqual(const SocketAddress* a, const SocketAddress* b);
	static ProtocolDescriptor* ProtocolFind(FNETStack* context, uint32_t family, uint32_t type, uint32_t protocol);
	static int ProtocolsInit(FNETStack* context);
	static void ProtocolsRelease(FNETStack* context);
	static void ProtocolsDrain(FNETStack* context);
	static int SocketLayerInit(FNETStack* context);
	static void SignalSocketActivity(FNETStack* context);

	// ---- TCP ----
	static void TcpDescriptor(ProtocolDescriptor* descriptor);
	static Socket* SocketClone(FNETStack* context, Socket* listener);
	static void TcpInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* segment, NetBuffer* ipPacket);
	static void TcpControlInput(FNETStack* context, uint32_t kind, SocketAddress* source, SocketAddress* destination, NetBuffer* offending);
	static int TcpOutput(FNETStack* context, Socket* socket, bool forceAll);
	static void TcpSendNow(FNETStack* context, Socket* socket);
	static void TcpSendReset(FNETStack* context, Socket* socket);
	static void TcpAbort(FNETStack* context, Socket* socket);
	static void TcpFreeConnection(FNETStack* context, Socket* socket);
	static void TcpFastTimer(FNETStack* context, void* argument);
	static void TcpSlowTimer(FNETStack* context, void* argument);
	static TcpControlBlock* TcpBlock(const Socket* socket) { return static_cast<TcpControlBlock*>(socket->controlBlock); }

	// ---- UDP and raw ----
	static void UdpDescriptor(ProtocolDescriptor* descriptor);
	static void RawDescriptor(ProtocolDescriptor* descriptor);
	static void UdpInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* payload, NetBuffer* ipPacket);
	static void RawInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* payload, NetBuffer* ipPacket);
	// RawInput for a known protocol number (IPv6 input passes the upper layer found behind the
	// extension headers).
	static void RawInputProtocol(FNETStack* context, Interface* interface, const SocketAddress* source, const SocketAddress* destination, NetBuffer* payload, uint32_t protocol);
	static void UdpControlInput(FNETStack* context, uint32_t kind, SocketAddress* source, SocketAddress* destination, NetBuffer* offending);

	// ---- ICMP and IGMP ----
	static void IcmpDescriptor(ProtocolDescriptor* descriptor);
	static void Icmp6Descriptor(ProtocolDescriptor* descriptor);
	static void IgmpDescriptor(ProtocolDescriptor* descriptor);
	static void Icmp6Input(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* message, NetBuffer* ipPacket);
	// An ICMPv6 error (RFC 4443) about `offending` (an IPv6 packet from its fixed header on),
	// which it consumes; `parameter` is the pointer or MTU field.
	static void Icmp6SendError(FNETStack* context, Interface* interface, uint8_t type, uint8_t code, uint32_t parameter, NetBuffer* offending);
	static void IcmpInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* message, NetBuffer* ipPacket);
	static void IcmpSendError(FNETStack* context, Interface* interface, uint8_t type, uint8_t code, NetBuffer* offending);
	static void IcmpDeliverError(FNETStack* context, Interface* interface, uint32_t kind, NetBuffer* message);
	static void IgmpInput(FNETStack* context, Interface* interface, SocketAddress* source, SocketAddress* destination, NetBuffer* message, NetBuffer* ipPacket);
	static void IgmpReport(FNETStack* context, Interface* interface, uint32_t group);
	static void IgmpLeave(FNETStack* context, Interface* interface, uint32_t group);
};

using Context = FNETStack;

} // namespace TCPIP
