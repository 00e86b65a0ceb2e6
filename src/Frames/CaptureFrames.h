#pragma once
// Frames made by the capture-file readers.

#include "Frames/CaptureInput.h"
#include "Frames/EthernetFrame.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Frames {

// The memory of the frames decoded from one chunk: the frame objects with their shared
// ownership records and their bytes are carved out of a few large blocks instead of one heap
// allocation each. The memory is given back in one piece once the last frame of the chunk (and
// the last view of its bytes) is gone, so a single frame kept alive keeps its whole chunk's
// memory. Filled by one thread (the reader, under its buffer's lock); frames release their share
// from any thread.
class CaptureArena {
public:
	// The arena a reader fills while decoding one chunk; handing the arena over to the frames
	// made from it when it goes out of scope (it frees itself at once if none were made).
	class Builder {
	public:
		Builder() : arena(new CaptureArena) {}
		~Builder() {
			arena->keeper.reset(); // the views made keep their shares
			arena->Release(bias - arena->counted);
		}
		Builder(const Builder&) = delete;
		Builder& operator=(const Builder&) = delete;
		CaptureArena& operator*() const noexcept { return *arena; }
		CaptureArena* operator->() const noexcept { return arena; }

	private:
		CaptureArena* const arena;
	};

	// Memory for `count` bytes of frame data, alive as long as the arena.
	uint8_t* Bytes(std::size_t count) { return static_cast<uint8_t*>(Allocate(count, 1)); }
	// An owner for views of bytes of this arena; one share of the arena for the whole chunk.
	const std::shared_ptr<const void>& Keeper();
	// A copy of the pointer, held by the arena (one per distinct object), for frames to refer to
	// without a reference count of their own.
	const std::shared_ptr<SourceIdentifier>* Hold(const std::shared_ptr<SourceIdentifier>& source) { return Held(sources, source); }
	const std::shared_ptr<NetworkIdentifier>* Hold(const std::shared_ptr<NetworkIdentifier>& network) { return Held(networks, network); }

	// The allocator of std::allocate_shared: each allocation holds one share of the arena.
	template <typename T>
	struct Allocator {
		using value_type = T;
		explicit Allocator(CaptureArena& arena) noexcept : arena(&arena) {}
		template <typename U>
		Allocator(const Allocator<U>& other) noexcept : arena(other.arena) {}
		T* allocate(std::size_t n) {
			++arena->counted;
			return static_cast<T*>(arena->Allocate(n * sizeof(T), alignof(T)));
		}
		void deallocate(T*, std::size_t) noexcept { arena->Release(1); }
		template <typename U>
		bool operator==(const Allocator<U>& other) const noexcept {
			return arena == other.arena;
		}
		CaptureArena* arena;
	};
	template <typename T, typename... Args>
	std::shared_ptr<T> Make(Args&&... args) {
		return std::allocate_shared<T>(Allocator<T>(*this), std::forward<Args>(args)...);
	}

private:
	// The builder holds this many shares until it is done, so that frames released while the
	// chunk is decoded (a failing read) never bring the count to zero early.
	static constexpr uint64_t bias = uint64_t(1) << 62;
	static constexpr std::size_t blockSize = std::size_t(1) << 20;

	CaptureArena() = default;
	~CaptureArena();
	void* Allocate(std::size_t size, std::size_t alignment);
	void Release(uint64_t shares) noexcept {
		if (references.fetch_sub(shares, std::memory_order_acq_rel) == shares)
			delete this;
	}

	std::atomic<uint64_t> references{bias};
	uint64_t counted = 0; // allocations holding a share, made while building
	std::vector<std::unique_ptr<std::byte[]>> blocks;    // of blockSize bytes
	std::vector<std::pair<std::unique_ptr<std::byte[]>, std::size_t>> oversized; // requests beyond a quarter block, with their sizes
	std::byte* next = nullptr;
	std::size_t left = 0;
	std::shared_ptr<const void> keeper;
	std::vector<std::unique_ptr<std::shared_ptr<SourceIdentifier>>> sources;
	std::vector<std::unique_ptr<std::shared_ptr<NetworkIdentifier>>> networks;

	template <typename T>
	static const std::shared_ptr<T>* Held(std::vector<std::unique_ptr<std::shared_ptr<T>>>& held, const std::shared_ptr<T>& p) {
		for (const auto& h : held)
			if (*h == p)
				return h.get();
		held.push_back(std::make_unique<std::shared_ptr<T>>(p));
		return held.back().get();
	}
};

// The records of one chunk, read into its arena in one go and walked in place; offsets are those
// of the file. Running past the bytes read fails as the input's short reads do.
class ChunkRecords {
public:
	ChunkRecords(CaptureArena& arena, CaptureInput& input, uint64_t begin, uint64_t end);

	uint64_t Position() const noexcept { return begin + static_cast<uint64_t>(at - start); }
	// `count` bytes at the position, which moves past them.
	const uint8_t* Take(uint64_t count) {
		const uint8_t* taken = at;
		Skip(count);
		return taken;
	}
	void Skip(uint64_t count) {
		if (count > static_cast<uint64_t>(stop - at))
			input.FailShortRead(count);
		at += count;
	}

private:
	CaptureInput& input;
	const uint64_t begin;
	const uint8_t* start;
	const uint8_t* stop;
	const uint8_t* at;
};

// A captured Ethernet frame whose bytes, source and network are held by the arena of its chunk. Data shares ownership of
// the frame itself; clones are BasicEthernetFrames over the same bytes. Reports EthernetFrame as
// its type; otherwise as BasicEthernetFrame (no preemption, no FCS, Arbitrary 0 when read).
class CapturedEthernetFrame final : public EthernetFrame {
public:
	// Made by CaptureArena::Make over bytes and held identifiers of the same arena.
	CapturedEthernetFrame(const uint8_t* bytes, uint32_t length, Runtime::Timestamp timestamp,
	                      const std::shared_ptr<SourceIdentifier>* source, const std::shared_ptr<NetworkIdentifier>* network) noexcept
	    : bytes(bytes), length(length), timestamp(timestamp), source(source), network(network) {}

	const std::type_info& GetTypeInfo() const override { return typeid(EthernetFrame); }
	std::shared_ptr<NetworkEvent> Clone() const override;
	Runtime::Timestamp Timestamp() const override { return timestamp.Load(); }
	void SetTimestamp(Runtime::Timestamp t) override { timestamp.Store(t); }
	std::shared_ptr<SourceIdentifier> GetSource() const override { return *source; }
	std::shared_ptr<NetworkIdentifier> GetNetwork() const override { return *network; }

	Core::BytesView Data() const override { return Core::BytesView(shared_from_this(), bytes, length); }
	Core::BytesView PeekData() const override { return Core::BytesView(bytes, length); }
	FrameType GetType() const override { return FrameType::Ethernet; }
	void SetArbitrary(uint16_t value) override { arbitrary.Store(value); }
	uint16_t Arbitrary() const override { return arbitrary.Load(); }

	bool IsPreemptionEnabled() const override { return false; }
	uint8_t PreemptionFlags() const override { return 0; }
	bool IsFCSAvailable() const override { return false; }
	bool IsFrameTooShort() const override { return false; }
	bool IsNoPadding() const override { return false; }

private:
	const uint8_t* const bytes;
	const uint32_t length;
	AtomicTimestamp timestamp;
	const std::shared_ptr<SourceIdentifier>* const source;
	const std::shared_ptr<NetworkIdentifier>* const network;
	AtomicArbitrary arbitrary;
};

} // namespace Frames
