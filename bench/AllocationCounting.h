#pragma once
// Counts every allocation of the process: include in exactly one source file of a benchmark
// executable. The replacements pair malloc with free, which the compiler cannot see through the
// inlined standard allocator.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace benchsupport {
inline std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t n) {
	benchsupport::allocations.fetch_add(1, std::memory_order_relaxed);
	if (void* p = std::malloc(n ? n : 1))
		return p;
	throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
	std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
	std::free(p);
}
