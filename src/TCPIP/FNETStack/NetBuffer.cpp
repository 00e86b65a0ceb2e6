// Net buffers: chains of descriptors over reference-counted data blocks, their queues, and the
// Internet checksum (RFC 1071) over chains.
//
// A block whose count is 1 belongs to one segment and may be changed in place; a shared block
// is never written. Allocation failures return null (or -1 from pullup) and leave the caller's
// chain as it was; a caller allowing it drains the protocols once and retries.

#include "TCPIP/FNETStack/Internal.h"

namespace TCPIP {

namespace {

FNETStack::NetBuffer* AllocDescriptor(FNETStack* context, bool mayDrain) {
	void* p = FNETStack::HeapAlloc(context, sizeof(FNETStack::NetBuffer));
	if (p == nullptr && mayDrain) {
		FNETStack::ProtocolsDrain(context);
		p = FNETStack::HeapAlloc(context, sizeof(FNETStack::NetBuffer));
	}
	return static_cast<FNETStack::NetBuffer*>(p);
}

uint32_t* AllocBlock(FNETStack* context, uint64_t length, bool mayDrain) {
	void* p = FNETStack::HeapAlloc(context, 4 + length);
	if (p == nullptr && mayDrain) {
		FNETStack::ProtocolsDrain(context);
		p = FNETStack::HeapAlloc(context, 4 + length);
	}
	return static_cast<uint32_t*>(p);
}

uint8_t* BlockData(uint32_t* block) { return reinterpret_cast<uint8_t*>(block + 1); }

void ReleaseBlock(FNETStack* context, uint32_t* block) {
	if (block != nullptr && --*block == 0)
		FNETStack::HeapFree(context, block);
}

} // namespace

FNETStack::NetBuffer* FNETStack::NetBufferAlloc(FNETStack* context, uint64_t length, bool mayDrain) {
	NetBuffer* buffer = AllocDescriptor(context, mayDrain);
	if (buffer == nullptr)
		return nullptr;
	uint32_t* block = AllocBlock(context, length, mayDrain);
	if (block == nullptr) {
		HeapFree(context, buffer);
		return nullptr;
	}
	*block = 1;
	*buffer = NetBuffer{nullptr, nullptr, block, BlockData(block), length, length, 0};
	return buffer;
}

FNETStack::NetBuffer* FNETStack::NetBufferFromData(FNETStack* context, const void* source, uint64_t length, bool mayDrain) {
	NetBuffer* buffer = NetBufferAlloc(context, length, mayDrain);
	if (buffer != nullptr && length != 0)
		std::memcpy(buffer->data, source, length);
	return buffer;
}

FNETStack::NetBuffer* FNETStack::NetBufferCopy(FNETStack* context, const NetBuffer* chain, uint64_t offset, int64_t length, bool mayDrain) {
	if (chain == nullptr || offset > chain->total)
		return nullptr;
	const uint64_t want = length < 0 ? chain->total - offset : static_cast<uint64_t>(length);
	if (want > chain->total - offset)
		return nullptr;
	NetBuffer* head = nullptr;
	NetBuffer** tail = &head;
	uint64_t left = want;
	for (const NetBuffer* segment = chain; segment != nullptr && left != 0; segment = segment->next) {
		if (offset >= segment->length) {
			offset -= segment->length;
			continue;
		}
		const uint64_t take = std::min(segment->length - offset, left);
		NetBuffer* copy = AllocDescriptor(context, mayDrain);
		if (copy == nullptr) {
			NetBufferFree(context, head);
			return nullptr;
		}
		++*segment->block;
		*copy = NetBuffer{nullptr, nullptr, segment->block, segment->data + offset, take, 0, 0};
		*tail = copy;
		tail = &copy->next;
		left -= take;
		offset = 0;
	}
	if (head == nullptr) {
		// An empty range still gives a chain: one empty segment.
		head = NetBufferAlloc(context, 0, mayDrain);
		if (head == nullptr)
			return nullptr;
	}
	head->total = want;
	head->flags = chain->flags;
	return head;
}

void FNETStack::NetBufferCopyOut(const NetBuffer* chain, uint64_t offset, int64_t length, void* destination) {
	if (chain == nullptr || length == 0 || offset > chain->total)
		return;
	const uint64_t want = length < 0 ? chain->total - offset : static_cast<uint64_t>(length);
	if (want > chain->total - offset)
		return;
	auto* out = static_cast<uint8_t*>(destination);
	uint64_t left = want;
	for (const NetBuffer* segment = chain; segment != nullptr && left != 0; segment = segment->next) {
		if (offset >= segment->length) {
			offset -= segment->length;
			continue;
		}
		const uint64_t take = std::min(segment->length - offset, left);
		std::memcpy(out, segment->data + offset, take);
		out += take;
		left -= take;
		offset = 0;
	}
}

FNETStack::NetBuffer* FNETStack::NetBufferFreeOne(FNETStack* context, NetBuffer* buffer) {
	if (buffer == nullptr)
		return nullptr;
	NetBuffer* next = buffer->next;
	ReleaseBlock(context, buffer->block);
	HeapFree(context, buffer);
	return next;
}

void FNETStack::NetBufferFree(FNETStack* context, NetBuffer* chain) {
	while (chain != nullptr)
		chain = NetBufferFreeOne(context, chain);
}

int FNETStack::NetBufferPullup(FNETStack* context, NetBuffer** chain, uint64_t count) {
	NetBuffer* head = *chain;
	if (head == nullptr || count == 0 || head->length >= count || head->total < count)
		return 0;
	uint32_t* block = AllocBlock(context, count, false);
	if (block == nullptr)
		return -1;
	*block = 1;
	NetBufferCopyOut(head, 0, static_cast<int64_t>(count), BlockData(block));
	// Release the bytes now held in the new block from the following segments.
	uint64_t left = count - head->length;
	NetBuffer* segment = head->next;
	while (segment != nullptr && left >= segment->length) {
		left -= segment->length;
		segment = NetBufferFreeOne(context, segment);
	}
	if (segment != nullptr && left != 0) {
		segment->data += left;
		segment->length -= left;
	}
	ReleaseBlock(context, head->block);
	head->block = block;
	head->data = BlockData(block);
	head->length = count;
	head->next = segment;
	return 0;
}

void FNETStack::NetBufferTrim(FNETStack* context, NetBuffer** chain, int64_t count) {
	NetBuffer* head = *chain;
	if (head == nullptr || count == 0)
		return;
	const uint64_t n = static_cast<uint64_t>(count < 0 ? -count : count);
	if (n > head->total)
		return;
	const uint64_t total = head->total - n;
	const uint32_t flags = head->flags;
	NetBuffer* nextChain = head->nextChain;
	if (total == 0) {
		NetBufferFree(context, head);
		*chain = nullptr;
		return;
	}
	if (count > 0) {
		uint64_t left = n;
		while (left >= head->length && left != 0) {
			left -= head->length;
			head = NetBufferFreeOne(context, head);
		}
		// Empty leading segments are dropped too.
		while (head->length == 0 && head->next != nullptr && left == 0)
			head = NetBufferFreeOne(context, head);
		head->data += left;
		head->length -= left;
	} else {
		uint64_t keep = total;
		NetBuffer* segment = head;
		while (keep > segment->length) {
			keep -= segment->length;
			segment = segment->next;
		}
		segment->length = keep;
		NetBufferFree(context, segment->next);
		segment->next = nullptr;
	}
	head->total = total;
	head->flags = flags;
	head->nextChain = nextChain;
	*chain = head;
}

FNETStack::NetBuffer* FNETStack::NetBufferCut(FNETStack* context, NetBuffer** chain, uint64_t offset, uint64_t length) {
	NetBuffer* head = *chain;
	if (head == nullptr || length == 0 || offset > head->total || length > head->total - offset)
		return nullptr;
	if (offset == 0) {
		if (length == head->total)
			return nullptr; // the chain keeps its first descriptor: an empty result is not a cut
		NetBufferTrim(context, chain, static_cast<int64_t>(length));
		return *chain;
	}
	NetBuffer* segment = head;
	uint64_t at = offset;
	while (at >= segment->length) {
		at -= segment->length;
		segment = segment->next;
	}
	if (at + length <= segment->length) {
		const uint64_t after = segment->length - at - length;
		if (*segment->block == 1) {
			std::memmove(segment->data + at, segment->data + at + length, after);
			segment->length -= length;
		} else {
			NetBuffer* rest = nullptr;
			if (after != 0) {
				rest = NetBufferFromData(context, segment->data + at + length, after, false);
				if (rest == nullptr)
					return nullptr;
				rest->next = segment->next;
				rest->total = 0;
			} else {
				rest = segment->next;
			}
			segment->length = at;
			segment->next = rest;
		}
	} else {
		uint64_t left = length - (segment->length - at);
		segment->length = at;
		NetBuffer* next = segment->next;
		while (next != nullptr && left >= next->length) {
			left -= next->length;
			next = NetBufferFreeOne(context, next);
		}
		if (next != nullptr) {
			next->data += left;
			next->length -= left;
		}
		segment->next = next;
	}
	head->total -= length;
	return head;
}

FNETStack::NetBuffer* FNETStack::NetBufferConcat(NetBuffer* a, NetBuffer* b) {
	if (a == nullptr)
		return b;
	if (b == nullptr)
		return a;
	NetBuffer* last = a;
	while (last->next != nullptr)
		last = last->next;
	last->next = b;
	a->flags |= b->flags;
	a->total += b->total;
	b->total = 0;
	b->flags = 0;
	b->nextChain = nullptr;
	return a;
}

void FNETStack::NetBufferQueueAppend(NetBuffer** queue, NetBuffer* chain) {
	if (chain == nullptr)
		return;
	chain->nextChain = nullptr;
	while (*queue != nullptr)
		queue = &(*queue)->nextChain;
	*queue = chain;
}

void FNETStack::NetBufferQueueRemove(FNETStack* context, NetBuffer** queue, NetBuffer* chain) {
	for (; *queue != nullptr; queue = &(*queue)->nextChain) {
		if (*queue == chain) {
			*queue = chain->nextChain;
			chain->nextChain = nullptr;
			NetBufferFree(context, chain);
			return;
		}
	}
}

// ---------------------------------------------------------------- checksum

uint32_t FNETStack::ChecksumSum(uint32_t sum, uint64_t length, const void* bytes) {
	// Little-endian 32-bit words summed into 64 bits give the same one's-complement result as
	// 16-bit words; the carries are folded back at the end.
	const auto* p = static_cast<const uint8_t*>(bytes);
	uint64_t wide = sum;
	while (length >= 32) {
		uint32_t w[8];
		std::memcpy(w, p, 32);
		wide += static_cast<uint64_t>(w[0]) + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
		p += 32;
		length -= 32;
	}
	while (length >= 4) {
		uint32_t w;
		std::memcpy(&w, p, 4);
		wide += w;
		p += 4;
		length -= 4;
	}
	if (length >= 2) {
		wide += static_cast<uint32_t>(p[0] | (p[1] << 8));
		p += 2;
		length -= 2;
	}
	if (length == 1)
		wide += p[0];
	while (wide >> 32)
		wide = (wide & 0xFFFFFFFFu) + (wide >> 32);
	// Keep the result below 2^31 so callers may add a few more values without overflow.
	wide = (wide & 0xFFFF) + (wide >> 16);
	return static_cast<uint32_t>(wide);
}

namespace {

uint16_t Fold(uint32_t sum) {
	uint64_t s = static_cast<uint64_t>(sum) + 0xFFFF;
	s = (s & 0xFFFF) + (s >> 16);
	s = (s & 0xFFFF) + (s >> 16);
	s = (s & 0xFFFF) + (s >> 16);
	return static_cast<uint16_t>(s);
}

uint32_t Swap16Sum(uint32_t sum) {
	uint32_t s = (sum & 0xFFFF) + (sum >> 16);
	s = (s & 0xFFFF) + (s >> 16);
	return ((s & 0xFF) << 8) | (s >> 8);
}

uint32_t ChainSum(const FNETStack::NetBuffer* chain, uint64_t length) {
	uint32_t sum = 0;
	bool odd = false;
	for (const FNETStack::NetBuffer* segment = chain; segment != nullptr && length != 0; segment = segment->next) {
		const uint64_t take = std::min<uint64_t>(segment->length, length);
		if (take == 0)
			continue;
		uint32_t part = FNETStack::ChecksumSum(0, take, segment->data);
		// A segment starting at an odd position contributes its bytes swapped.
		if (odd)
			part = Swap16Sum(part);
		sum += part;
		sum = (sum & 0xFFFF) + (sum >> 16);
		if (take & 1)
			odd = !odd;
		length -= take;
	}
	return sum;
}

} // namespace

uint16_t FNETStack::ChecksumChain(const NetBuffer* chain, uint64_t length) {
	if (length == 0)
		return 0;
	return static_cast<uint16_t>(~Fold(ChainSum(chain, length)));
}

uint16_t FNETStack::Checksum(const void* bytes, uint64_t length) {
	return static_cast<uint16_t>(~Fold(ChecksumSum(0, length, bytes)));
}

uint16_t FNETStack::ChecksumPartial(const NetBuffer* chain, uint32_t protocol, uint64_t length) {
	uint32_t sum = ChainSum(chain, length);
	sum += HostToNet16(protocol & 0xFFFF) & 0xFFFF;
	sum += HostToNet16(static_cast<uint32_t>(length) & 0xFFFF) & 0xFFFF;
	sum += static_cast<uint32_t>(length >> 16);
	return Fold(sum);
}

uint16_t FNETStack::ChecksumAddAddresses(uint16_t partial, const void* source, const void* destination, uint32_t addressLength) {
	uint32_t sum = partial;
	sum += ChecksumSum(0, addressLength, source);
	sum += ChecksumSum(0, addressLength, destination);
	return static_cast<uint16_t>(~Fold(sum));
}

uint16_t FNETStack::ChecksumPseudo(const NetBuffer* chain, uint64_t length, uint32_t protocol, const void* source, const void* destination, uint32_t addressLength) {
	return ChecksumAddAddresses(ChecksumPartial(chain, protocol, length), source, destination, addressLength);
}

} // namespace TCPIP
