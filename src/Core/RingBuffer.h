#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Core {

// A bounded ring of a fixed number of slots, allocated once per maximum size. A push into a
// full ring overwrites the oldest entry. Entries are indexed and visited oldest first. Erasing
// only moves the indices: a slot keeps its value until it is overwritten, the storage is
// replaced or the ring is destroyed. No locking: owners shared between threads serialise.
template <typename T>
class RingBuffer {
public:
	class const_iterator {
	public:
		using iterator_category = std::forward_iterator_tag;
		using value_type = T;
		using difference_type = std::ptrdiff_t;
		using pointer = const T*;
		using reference = const T&;

		const_iterator() = default;
		reference operator*() const { return ring->storage[index]; }
		pointer operator->() const { return &ring->storage[index]; }
		const_iterator& operator++() {
			index = (index + 1) % ring->maxSize;
			atEnd = index == ring->position;
			return *this;
		}
		const_iterator operator++(int) {
			auto copy = *this;
			++*this;
			return copy;
		}
		bool operator==(const const_iterator& o) const { return index == o.index && atEnd == o.atEnd; }

	private:
		friend class RingBuffer;
		const_iterator(const RingBuffer* r, size_t i, bool end) : ring(r), index(i), atEnd(end) {}
		const RingBuffer* ring = nullptr;
		size_t index = 0;
		bool atEnd = true;
	};

	explicit RingBuffer(size_t maximumSize) : maxSize(maximumSize) {
		if (maxSize)
			storage = std::make_unique<T[]>(maxSize);
	}
	RingBuffer(const RingBuffer& other) : RingBuffer(other.maxSize) { Append(other); }
	RingBuffer(RingBuffer&& other) noexcept
	    : storage(std::move(other.storage)), size(other.size), front(other.front), position(other.position),
	      maxSize(other.maxSize) {
		other.size = other.front = other.position = other.maxSize = 0;
	}
	RingBuffer& operator=(const RingBuffer& other) {
		if (this == &other)
			return *this;
		if (other.maxSize != maxSize) {
			auto fresh = other.maxSize ? std::make_unique<T[]>(other.maxSize) : nullptr;
			storage = std::move(fresh);
			maxSize = other.maxSize;
		}
		Clear();
		Append(other);
		return *this;
	}
	~RingBuffer() = default;

	size_t Size() const noexcept { return size; }
	size_t MaxSize() const noexcept { return maxSize; }
	size_t Position() const noexcept { return position; }
	bool Empty() const noexcept { return size == 0; }
	bool Full() const noexcept { return size == maxSize; }

	void Push(const T& x) {
		if (!maxSize)
			return;
		storage[position] = x;
		Advance();
	}
	void Push(T&& x) {
		if (!maxSize)
			return;
		storage[position] = std::move(x);
		Advance();
	}
	void Push(const T* x, size_t quantity) {
		for (size_t i = 0; i < quantity; ++i)
			Push(x[i]);
	}

	// Drops the oldest entry; nothing on an empty ring.
	void Pop() noexcept {
		if (!size)
			return;
		--size;
		front = (front + 1) % maxSize;
	}
	void Clear() noexcept { size = front = position = 0; }
	// Drops the n oldest entries.
	void FrontErase(size_t n) noexcept {
		if (n >= size)
			return Clear();
		size -= n;
		front = (front + n) % maxSize;
	}
	// Drops the n newest entries.
	void BackErase(size_t n) noexcept {
		if (n >= size)
			return Clear();
		size -= n;
		position = (front + size) % maxSize;
	}

	// Copies up to length entries, oldest first, to dst; returns the number copied.
	size_t CopyTo(T* dst, size_t length) const {
		size_t count = std::min(size, length);
		for (size_t i = 0; i < count; ++i)
			dst[i] = storage[(front + i) % maxSize];
		return count;
	}
	// CopyTo, then drops the entries copied.
	size_t CopyToAndErase(T* dst, size_t length) {
		size_t count = CopyTo(dst, length);
		if (count) {
			size -= count;
			front = (front + count) % maxSize;
		}
		return count;
	}

	// Entry pos counted from the oldest; not checked against Size.
	T& operator[](size_t pos) { return storage[SlotOf(pos)]; }
	const T& operator[](size_t pos) const { return storage[SlotOf(pos)]; }
	T& Front() { return storage[SlotOf(0)]; }
	const T& Front() const { return storage[SlotOf(0)]; }
	T& Back() { return storage[SlotOf(size - 1)]; }
	const T& Back() const { return storage[SlotOf(size - 1)]; }

	// Changes the number of slots; the held entries move to the start of the new storage. When
	// fewer slots than entries remain, the newest entries are kept.
	void Resize(size_t newSize) {
		if (newSize == maxSize)
			return;
		if (newSize == 0) {
			storage.reset();
			maxSize = 0;
			Clear();
			return;
		}
		auto fresh = std::make_unique<T[]>(newSize);
		size_t keep = std::min(size, newSize);
		for (size_t i = 0; i < keep; ++i)
			fresh[i] = storage[(front + (size - keep) + i) % maxSize];
		storage = std::move(fresh);
		maxSize = newSize;
		size = keep;
		front = 0;
		position = keep % newSize;
	}

	const_iterator begin() const { return const_iterator(this, front, size == 0); }
	const_iterator end() const { return const_iterator(this, position, true); }

private:
	size_t SlotOf(size_t pos) const {
		if (!maxSize)
			throw std::out_of_range("RingBuffer has no slots");
		return (front + pos) % maxSize;
	}
	void Advance() noexcept {
		position = position + 1 == maxSize ? 0 : position + 1;
		if (size == maxSize)
			front = (front + 1) % maxSize;
		else
			++size;
	}
	void Append(const RingBuffer& other) {
		for (const auto& x : other)
			Push(x);
	}

	std::unique_ptr<T[]> storage;
	size_t size = 0;
	size_t front = 0;
	size_t position = 0;
	size_t maxSize = 0;
};

} // namespace Core
