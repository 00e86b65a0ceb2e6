#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace Communication {

// A shared reference that any thread may read and replace. The reference is copied under a
// one-byte spin lock held only for the copy, so a reader never sees a half-written reference
// and a replaced object is released outside the lock (std::atomic<std::shared_ptr> of this
// library is not understood by the thread sanitizer).
template <typename T>
class SharedSlot {
public:
	SharedSlot() noexcept = default;
	SharedSlot(const SharedSlot&) = delete;
	SharedSlot& operator=(const SharedSlot&) = delete;

	std::shared_ptr<T> Load() const {
		Spin lock(flag);
		return value;
	}
	// Stores the reference and returns the previous one, which the caller drops.
	[[nodiscard]] std::shared_ptr<T> Exchange(std::shared_ptr<T> next) {
		{
			Spin lock(flag);
			value.swap(next);
		}
		return next;
	}
	void Store(std::shared_ptr<T> next) { auto previous = Exchange(std::move(next)); }

private:
	struct Spin {
		explicit Spin(std::atomic_flag& flag) noexcept : flag(flag) {
			while (flag.test_and_set(std::memory_order_acquire))
				flag.wait(true, std::memory_order_relaxed);
		}
		~Spin() {
			flag.clear(std::memory_order_release);
			flag.notify_one();
		}
		std::atomic_flag& flag;
	};

	mutable std::atomic_flag flag;
	std::shared_ptr<T> value;
};

} // namespace Communication
