#include "Frames/CaptureFrames.h"

#include <mutex>

namespace Frames {

namespace {

// Blocks of arenas gone, kept for the next chunks so that reading a capture does not fault in
// fresh pages for every chunk. Holds at most maxSpare standard blocks (32 MiB) and large blocks
// of up to maxLargeBytes (64 MiB) in all.
class SpareBlocks {
public:
	static constexpr std::size_t maxSpare = 32;
	static constexpr std::size_t maxLargeBytes = std::size_t(64) << 20;

	// A large block of at least `size` bytes; its capacity in `size`.
	std::unique_ptr<std::byte[]> TakeLarge(std::size_t& size) {
		{
			std::lock_guard lock(mutex);
			auto best = large.end();
			for (auto it = large.begin(); it != large.end(); ++it)
				if (it->second >= size && (best == large.end() || it->second < best->second))
					best = it;
			if (best != large.end()) {
				auto block = std::move(best->first);
				size = best->second;
				largeBytes -= size;
				large.erase(best);
				return block;
			}
		}
		size = (size + (std::size_t(1) << 20) - 1) & ~((std::size_t(1) << 20) - 1); // whole MiB, so that it fits later chunks
		return std::make_unique_for_overwrite<std::byte[]>(size);
	}
	void GiveLarge(std::vector<std::pair<std::unique_ptr<std::byte[]>, std::size_t>>& blocks) {
		std::lock_guard lock(mutex);
		for (auto& block : blocks)
			if (block.first && largeBytes + block.second <= maxLargeBytes) {
				largeBytes += block.second;
				large.push_back(std::move(block));
			}
	}

	std::unique_ptr<std::byte[]> Take(std::size_t size) {
		{
			std::lock_guard lock(mutex);
			if (!spare.empty()) {
				auto block = std::move(spare.back());
				spare.pop_back();
				return block;
			}
		}
		return std::make_unique_for_overwrite<std::byte[]>(size);
	}
	void Give(std::vector<std::unique_ptr<std::byte[]>>& blocks) {
		std::lock_guard lock(mutex);
		for (auto& block : blocks)
			if (block && spare.size() < maxSpare)
				spare.push_back(std::move(block));
	}

private:
	std::mutex mutex;
	std::vector<std::unique_ptr<std::byte[]>> spare;
	std::vector<std::pair<std::unique_ptr<std::byte[]>, std::size_t>> large;
	std::size_t largeBytes = 0;
};

SpareBlocks& Spares() {
	static auto* spares = new SpareBlocks; // never destroyed: frames may be released at exit
	return *spares;
}

} // namespace

CaptureArena::~CaptureArena() {
	Spares().Give(blocks);
	Spares().GiveLarge(oversized);
}

void* CaptureArena::Allocate(std::size_t size, std::size_t alignment) {
	const std::size_t pad = (alignment - reinterpret_cast<uintptr_t>(next) % alignment) % alignment;
	if (next && pad + size <= left) {
		void* at = next + pad;
		next += pad + size;
		left -= pad + size;
		return at;
	}
	// Large requests get a block of their own; the current block stays in use.
	if (size > blockSize / 4) {
		std::size_t capacity = size;
		auto block = Spares().TakeLarge(capacity);
		oversized.emplace_back(std::move(block), capacity);
		return oversized.back().first.get();
	}
	blocks.push_back(Spares().Take(blockSize));
	next = blocks.back().get() + size; // operator new[] aligns for any fundamental type
	left = blockSize - size;
	return blocks.back().get();
}

const std::shared_ptr<const void>& CaptureArena::Keeper() {
	if (!keeper) {
		++counted;
		keeper = std::shared_ptr<const void>(this, [](const void* arena) {
			const_cast<CaptureArena*>(static_cast<const CaptureArena*>(arena))->Release(1);
		});
	}
	return keeper;
}

ChunkRecords::ChunkRecords(CaptureArena& arena, CaptureInput& input, uint64_t begin, uint64_t end)
    : input(input), begin(begin) {
	const uint64_t size = end > begin ? end - begin : 0;
	input.Seek(begin);
	input.Require(size);
	uint8_t* bytes = arena.Bytes(static_cast<std::size_t>(size));
	input.ReadInto(bytes, size);
	start = at = bytes;
	stop = bytes + size;
}

std::shared_ptr<NetworkEvent> CapturedEthernetFrame::Clone() const {
	return std::make_shared<BasicEthernetFrame>(Data(), Timestamp(), *source, *network, Arbitrary());
}

} // namespace Frames
