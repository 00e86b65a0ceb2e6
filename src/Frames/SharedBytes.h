#pragma once

#include "Core/BytesView.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Frames {

// The byte storage of the frame builders: a vector shared copy-on-write. Views handed out
// (Core::BytesView) share the vector of their moment; a builder writes into its vector only
// while nothing else shares it, and copies it first otherwise, so a view stays valid, and
// shows the bytes of its moment, whatever the builder does next. Used by one thread at a time,
// like the builders.
class SharedBytes {
public:
	using Bytes = std::vector<uint8_t>;

	SharedBytes() = default;
	explicit SharedBytes(Bytes bytes) : bytes(std::make_shared<Bytes>(std::move(bytes))) {}
	// Copies share the vector until one of them writes.
	SharedBytes(const SharedBytes&) = default;
	SharedBytes& operator=(const SharedBytes&) = default;
	SharedBytes(SharedBytes&& other) noexcept = default;
	SharedBytes& operator=(SharedBytes&& other) noexcept = default;

	const Bytes& Read() const noexcept { return bytes ? *bytes : Empty(); }
	std::size_t size() const noexcept { return bytes ? bytes->size() : 0; }
	bool empty() const noexcept { return size() == 0; }

	// The vector to write into, unshared first.
	Bytes& Write() {
		if (!bytes) {
			bytes = std::make_shared<Bytes>();
		} else if (bytes.use_count() > 1) {
			bytes = std::make_shared<Bytes>(*bytes);
		} else {
			// Whoever shared the vector before has let go: see its last reads before writing.
			std::atomic_thread_fence(std::memory_order_acquire);
		}
		return *bytes;
	}
	// A view of the current bytes that keeps them alive and unchanged.
	Core::BytesView View() const {
		if (!bytes)
			return {};
		return Core::BytesView(std::shared_ptr<const Bytes>(bytes));
	}
	// Gives the storage away; this one is left empty.
	SharedBytes Take() noexcept {
		SharedBytes taken;
		taken.bytes = std::move(bytes);
		return taken;
	}
	void Reserve(std::size_t capacity) { Write().reserve(capacity); }

private:
	static const Bytes& Empty() noexcept {
		static const Bytes empty;
		return empty;
	}
	std::shared_ptr<Bytes> bytes;
};

} // namespace Frames
