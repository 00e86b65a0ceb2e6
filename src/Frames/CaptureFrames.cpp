#include "Frames/CaptureFrames.h"

#include <new>

namespace Frames {

namespace {

// Allocates `extra` bytes behind whatever it allocates and tells where they begin.
template <typename T>
struct TailAllocator {
	using value_type = T;

	TailAllocator(std::size_t extra, uint8_t** tail) noexcept : extra(extra), tail(tail) {}
	template <typename U>
	TailAllocator(const TailAllocator<U>& other) noexcept : extra(other.extra), tail(other.tail) {}

	T* allocate(std::size_t n) {
		auto* memory = static_cast<uint8_t*>(::operator new(n * sizeof(T) + extra));
		*tail = memory + n * sizeof(T);
		return reinterpret_cast<T*>(memory);
	}
	void deallocate(T* p, std::size_t) noexcept { ::operator delete(static_cast<void*>(p)); }
	template <typename U>
	bool operator==(const TailAllocator<U>& other) const noexcept {
		return extra == other.extra && tail == other.tail;
	}

	std::size_t extra;
	uint8_t** tail;
};

} // namespace

std::shared_ptr<NetworkEvent> CapturedEthernetFrame::Read(CaptureInput& input, uint32_t length, Runtime::Timestamp timestamp,
                                                         const std::shared_ptr<SourceIdentifier>& source,
                                                         const std::shared_ptr<NetworkIdentifier>& network) {
	input.Require(length);
	uint8_t* tail = nullptr;
	auto frame = std::allocate_shared<CapturedEthernetFrame>(TailAllocator<CapturedEthernetFrame>(length, &tail), tail, length,
	                                                         timestamp, source, network);
	input.ReadInto(frame->Bytes(), length);
	return frame;
}

std::shared_ptr<NetworkEvent> CapturedEthernetFrame::Clone() const {
	return std::make_shared<BasicEthernetFrame>(Data(), Timestamp(), source, network, Arbitrary());
}

} // namespace Frames
