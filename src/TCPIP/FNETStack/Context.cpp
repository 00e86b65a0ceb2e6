// Stack context: initialisation and release, the stack lock, nested stack sections with their
// deferred services, the timers, the poll table, the heap and the small library functions.
//
// Sections: a section is a nesting depth, not a lock. A service triggered inside a section is
// marked pending and runs when the outermost section ends (passes repeat until none is
// pending); triggered outside every section it runs at once. The IPv4 input, the socket event
// and the ARP conflict report are such services.

#include "TCPIP/FNETStack/Internal.h"

#include "Core/Logger.h"

#include <cstdlib>
#include <limits>

namespace TCPIP {

using namespace FNETInternal;

void FNETInternal::LogWarning(const char* message) {
	Core::Logger::Instance().Print(Core::Logger::Level::Warning, "TCPIP Stack", message);
}

// ---------------------------------------------------------------- context

int FNETStack::Init(const InitParams* params, FNETStack* context) {
	if (context == nullptr)
		return -1;
	context->lastError = 0;
	if (params == nullptr || params->heapSize == 0 || params->timeHooks == nullptr)
		return -1;
	// A live context keeps its hooks: the check comes before anything is stored.
	if (context->initialised)
		return -1;
	context->hostHooks = params->hostHooks;
	context->timeHooks = params->timeHooks;
	context->stackMutex = nullptr;
	context->lockDepth = 0;
	if (context->hostHooks != nullptr) {
		if (context->hostHooks->create == nullptr ||
		    context->hostHooks->create(context, &context->stackMutex, context->timeHooks) != 0) {
			context->stackMutex = nullptr;
			context->hostHooks = nullptr;
			return -1;
		}
	}
	Lock(context);
	int result = 0;
	if (HeapInit(context, params->heapArea, params->heapSize) != 0 || PollTableInit(context) != 0) {
		// Undo what was made so far: a failed start leaves no lock held and no mutex behind.
		PollTableRelease(context);
		HeapRelease(context);
		result = -1;
	} else {
		ServicesInit(context);
		context->interfaces = nullptr;
		context->defaultInterface = nullptr;
		if (TimersInit(context) != 0 || ProtocolsInit(context) != 0 || SocketLayerInit(context) != 0) {
			InterfacesRelease(context);
			ProtocolsRelease(context);
			TimersRelease(context);
			while (context->services != nullptr)
				ServiceUnregister(context, context->services->id);
			PollTableRelease(context);
			HeapRelease(context);
			result = -1;
		} else {
			context->initialised = 1;
		}
	}
	Unlock(context);
	if (result != 0) {
		if (context->hostHooks != nullptr && context->stackMutex != nullptr && context->hostHooks->destroy != nullptr)
			context->hostHooks->destroy(context, &context->stackMutex);
		context->stackMutex = nullptr;
		context->hostHooks = nullptr;
	}
	return result;
}

void FNETStack::Release(FNETStack* context) {
	// A zero-filled or failed context holds nothing.
	if (context == nullptr || !context->initialised)
		return;
	Lock(context);
	InterfacesRelease(context);
	ProtocolsRelease(context);
	TimersRelease(context);
	while (context->services != nullptr)
		ServiceUnregister(context, context->services->id);
	HeapRelease(context);
	context->initialised = 0;
	PollTableRelease(context);
	Unlock(context);
	if (context->hostHooks != nullptr && context->stackMutex != nullptr && context->hostHooks->destroy != nullptr)
		context->hostHooks->destroy(context, &context->stackMutex);
	context->stackMutex = nullptr;
	context->hostHooks = nullptr;
}

void FNETStack::Poll(FNETStack* context) {
	if (context == nullptr || !context->initialised)
		return;
	Lock(context);
	TimersRun(context);
	Unlock(context);
	PollTableRun(context);
}

void FNETStack::Lock(FNETStack* context) {
	if (context->hostHooks != nullptr && context->stackMutex != nullptr) {
		context->hostHooks->lock(context, &context->stackMutex);
		++context->lockDepth;
	}
}

void FNETStack::Unlock(FNETStack* context) {
	if (context->hostHooks != nullptr && context->stackMutex != nullptr) {
		--context->lockDepth;
		context->hostHooks->unlock(context, &context->stackMutex);
	}
}

bool FNETStack::LockHeld(const FNETStack* context) {
	return context->hostHooks == nullptr || context->stackMutex == nullptr || context->lockDepth > 0;
}

int32_t FNETStack::LastError(const FNETStack* context) { return context->lastError; }
void FNETStack::SetLastError(FNETStack* context, int32_t code) { context->lastError = code; }

// ---------------------------------------------------------------- sections and services

void FNETStack::SectionEnter(FNETStack* context) { ++context->sectionDepth; }

uint32_t FNETStack::SectionLeave(FNETStack* context) {
	if (context->sectionDepth == 1) {
		bool ran = true;
		while (ran) {
			ran = false;
			for (Service* service = context->services; service != nullptr;) {
				Service* next = service->next;
				if (service->pending) {
					service->pending = 0;
					service->function(context, service->argument);
					ran = true;
					// The body may have unregistered services: restart the pass.
					break;
				}
				service = next;
			}
		}
	}
	if (context->sectionDepth > 0)
		--context->sectionDepth;
	return context->sectionDepth;
}

int FNETStack::SectionActive(const FNETStack* context) { return context->sectionDepth != 0 ? 1 : 0; }

void FNETStack::ServicesInit(FNETStack* context) {
	context->sectionDepth = 0;
	context->services = nullptr;
	context->nextServiceId = 1025;
}

uint32_t FNETStack::ServiceRegister(FNETStack* context, ServiceFunction function, void* argument) {
	const uint32_t id = static_cast<uint32_t>(context->nextServiceId++);
	return ServiceRegisterWithId(context, id, nullptr, function, argument) == 0 ? id : 0;
}

int FNETStack::ServiceRegisterWithId(FNETStack* context, uint32_t id, ServiceFunction preTrigger, ServiceFunction function, void* argument) {
	auto* service = static_cast<Service*>(HeapAllocZeroed(context, sizeof(Service)));
	if (service == nullptr)
		return -1;
	service->id = id;
	service->preTrigger = preTrigger;
	service->function = function;
	service->argument = argument;
	service->next = context->services;
	context->services = service;
	return 0;
}

void FNETStack::ServiceUnregister(FNETStack* context, uint32_t id) {
	if (id == 0)
		return;
	for (Service** link = &context->services; *link != nullptr; link = &(*link)->next) {
		if ((*link)->id == id) {
			Service* service = *link;
			*link = service->next;
			HeapFree(context, service);
			return;
		}
	}
}

static FNETStack::Service* FindService(FNETStack* context, uint32_t id) {
	for (FNETStack::Service* service = context->services; service != nullptr; service = service->next)
		if (service->id == id)
			return service;
	return nullptr;
}

uint32_t FNETStack::ServiceTrigger(FNETStack* context, uint32_t id) {
	SectionEnter(context);
	if (Service* service = FindService(context, id)) {
		if (service->preTrigger != nullptr)
			service->preTrigger(context, service->argument);
		if (context->sectionDepth == 1) {
			service->pending = 0;
			service->function(context, service->argument);
		} else {
			service->pending = 1;
		}
	}
	return SectionLeave(context);
}

void FNETStack::ServiceSignal(FNETStack* context, uint32_t id) {
	Service* service = FindService(context, id);
	if (service == nullptr)
		return;
	if (service->preTrigger != nullptr)
		service->preTrigger(context, service->argument);
	if (context->sectionDepth != 0) {
		service->pending = 1;
	} else {
		service->pending = 0;
		service->function(context, service->argument);
	}
}

int FNETStack::PollMutexCreate(FNETStack* context) {
	if (context->hostHooks == nullptr)
		return 0;
	if (context->hostHooks->create == nullptr || context->hostHooks->create(context, &context->pollMutex, context->timeHooks) != 0) {
		context->pollMutex = nullptr;
		return -1;
	}
	return 0;
}
void FNETStack::PollMutexLock(FNETStack* context) {
	if (context->hostHooks != nullptr && context->pollMutex != nullptr)
		context->hostHooks->lock(context, &context->pollMutex);
}
void FNETStack::PollMutexUnlock(FNETStack* context) {
	if (context->hostHooks != nullptr && context->pollMutex != nullptr)
		context->hostHooks->unlock(context, &context->pollMutex);
}
void FNETStack::PollMutexDestroy(FNETStack* context) {
	if (context->hostHooks != nullptr && context->pollMutex != nullptr && context->hostHooks->destroy != nullptr)
		context->hostHooks->destroy(context, &context->pollMutex);
	context->pollMutex = nullptr;
}

// ---------------------------------------------------------------- timers

uint32_t FNETStack::Now(FNETStack* context) {
	return context->timeHooks != nullptr && context->timeHooks->now != nullptr ? context->timeHooks->now(context) : 0;
}

void FNETStack::Delay(FNETStack* context, uint32_t milliseconds) {
	if (context->timeHooks != nullptr && context->timeHooks->delay != nullptr) {
		context->timeHooks->delay(milliseconds);
		return;
	}
	const uint32_t start = Now(context);
	const uint32_t wait = milliseconds == 0 ? 1 : milliseconds;
	while (static_cast<uint32_t>(Now(context) - start) < wait) {
	}
}

int FNETStack::TimersInit(FNETStack* context) {
	context->timers = nullptr;
	return context->timeHooks != nullptr && context->timeHooks->now != nullptr ? 0 : -1;
}

FNETStack::Timer* FNETStack::TimerAdd(FNETStack* context, uint32_t period, ServiceFunction function, void* argument) {
	if (period == 0 || function == nullptr)
		return nullptr;
	auto* timer = static_cast<Timer*>(HeapAllocZeroed(context, sizeof(Timer)));
	if (timer == nullptr)
		return nullptr;
	timer->lastRun = Now(context);
	timer->period = period;
	timer->function = function;
	timer->argument = argument;
	timer->next = context->timers;
	context->timers = timer;
	return timer;
}

void FNETStack::TimerRemove(FNETStack* context, Timer* timer) {
	if (timer == nullptr)
		return;
	for (Timer** link = &context->timers; *link != nullptr; link = &(*link)->next) {
		if (*link == timer) {
			*link = timer->next;
			HeapFree(context, timer);
			return;
		}
	}
}

void FNETStack::TimersRun(FNETStack* context) {
	FNET_ASSERT_LOCKED(context);
	SectionEnter(context);
	const uint32_t now = Now(context);
	for (Timer* timer = context->timers; timer != nullptr;) {
		Timer* next = timer->next;
		if (static_cast<uint32_t>(now - timer->lastRun) >= timer->period) {
			timer->lastRun = now;
			timer->function(context, timer->argument);
		}
		timer = next;
	}
	SectionLeave(context);
}

void FNETStack::TimersRelease(FNETStack* context) {
	while (context->timers != nullptr) {
		Timer* next = context->timers->next;
		HeapFree(context, context->timers);
		context->timers = next;
	}
}

// ---------------------------------------------------------------- poll table

int FNETStack::PollTableInit(FNETStack* context) {
	for (auto& entry : context->pollTable)
		entry = PollTableEntry{};
	return PollMutexCreate(context);
}

FNETStack::PollTableEntry* FNETStack::PollTableAdd(FNETStack* context, void (*function)(void*), void* argument) {
	if (function == nullptr)
		return nullptr;
	Lock(context);
	PollTableEntry* found = nullptr;
	for (auto& entry : context->pollTable) {
		if (entry.function == nullptr) {
			entry.argument = argument;
			entry.function = function;
			found = &entry;
			break;
		}
	}
	Unlock(context);
	return found;
}

void FNETStack::PollTableRemove(FNETStack* context, PollTableEntry* entry) {
	if (entry == nullptr)
		return;
	Lock(context);
	entry->function = nullptr;
	Unlock(context);
}

void FNETStack::PollTableRun(FNETStack* context) {
	PollMutexLock(context);
	for (auto& entry : context->pollTable) {
		if (entry.function != nullptr && !entry.running) {
			entry.running = 1;
			entry.function(entry.argument);
			entry.running = 0;
		}
	}
	PollMutexUnlock(context);
}

void FNETStack::PollTableRelease(FNETStack* context) { PollMutexDestroy(context); }

// ---------------------------------------------------------------- heap

// The process heap, optionally bounded to the size given at initialisation (the largest size
// means no bound). Each block carries its size in front so the bound can be kept.
namespace {
constexpr uint64_t HeapHeader = 16;
}

int FNETStack::HeapInit(FNETStack* context, void*, uint64_t size) {
	context->heapLimit = size == std::numeric_limits<uint64_t>::max() ? 0 : size;
	context->heapUsed = 0;
	return 0;
}

void FNETStack::HeapRelease(FNETStack*) {}

void* FNETStack::HeapAlloc(FNETStack* context, uint64_t size) {
	if (context->heapLimit != 0 && context->heapUsed + size + HeapHeader > context->heapLimit)
		return nullptr;
	auto* block = static_cast<uint8_t*>(std::malloc(size + HeapHeader));
	if (block == nullptr)
		return nullptr;
	std::memcpy(block, &size, sizeof size);
	context->heapUsed += size + HeapHeader;
	return block + HeapHeader;
}

void* FNETStack::HeapAllocZeroed(FNETStack* context, uint64_t size) {
	void* p = HeapAlloc(context, size);
	if (p != nullptr)
		std::memset(p, 0, size);
	return p;
}

void FNETStack::HeapFree(FNETStack* context, void* pointer) {
	if (pointer == nullptr)
		return;
	uint8_t* block = static_cast<uint8_t*>(pointer) - HeapHeader;
	uint64_t size;
	std::memcpy(&size, block, sizeof size);
	context->heapUsed -= size + HeapHeader;
	std::free(block);
}

uint64_t FNETStack::HeapFreeSize(FNETStack* context) {
	if (context->heapLimit == 0)
		return std::numeric_limits<uint64_t>::max();
	return context->heapLimit > context->heapUsed ? context->heapLimit - context->heapUsed : 0;
}

uint64_t FNETStack::HeapLargestBlock(FNETStack* context) {
	const uint64_t free = HeapFreeSize(context);
	return free > HeapHeader ? free - HeapHeader : 0;
}

// ---------------------------------------------------------------- library

uint32_t FNETStack::HostToNet16(uint32_t value) {
	return (value & 0xFFFF0000u) | ((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu);
}

uint32_t FNETStack::HostToNet32(uint32_t value) { return __builtin_bswap32(value); }

int FNETStack::CopyString(char* buffer, const char* string, uint64_t size) {
	if (buffer == nullptr || string == nullptr || size == 0)
		return 0;
	uint64_t i = 0;
	for (; string[i] != '\0'; ++i) {
		if (i + 1 == size) {
			buffer[i] = '\0';
			return 1;
		}
		buffer[i] = string[i];
	}
	buffer[i] = '\0';
	return 0;
}

} // namespace TCPIP
