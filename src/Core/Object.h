#pragma once

#include "Core/MessagePtr.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace Core {

template <typename Sig>
class Callback;

// Root of every managed object. Objects are always created in shared ownership, so that they
// can hand out shared references to themselves.
class Object : public std::enable_shared_from_this<Object> {
public:
	// Proof that the caller holds an object's configuration or state lock for reading.
	class ReaderLock {
	public:
		ReaderLock() noexcept = default;
		explicit ReaderLock(std::recursive_mutex& mutex);
		ReaderLock(ReaderLock&& other) noexcept;
		ReaderLock& operator=(ReaderLock&& other) noexcept;
		ReaderLock(const ReaderLock&) = delete;
		ReaderLock& operator=(const ReaderLock&) = delete;
		~ReaderLock();

		bool OwnsLock() const noexcept { return owns; }
		std::recursive_mutex* Mutex() const noexcept { return mutex; }
		void Unlock() noexcept;

	private:
		std::recursive_mutex* mutex = nullptr;
		bool owns = false;
	};

	// Proof that the caller holds an object's configuration or state lock for writing. When the
	// calling thread's outermost hold of the mutex ends, the mutation callback given here is
	// fired once, with the mutex unlocked.
	class WriterLock {
	public:
		WriterLock() noexcept = default;
		WriterLock(std::recursive_mutex& mutex, Callback<void()>* onMutation);
		WriterLock(WriterLock&& other) noexcept;
		WriterLock& operator=(WriterLock&& other) noexcept;
		WriterLock(const WriterLock&) = delete;
		WriterLock& operator=(const WriterLock&) = delete;
		~WriterLock();

		bool OwnsLock() const noexcept { return owns; }
		std::recursive_mutex* Mutex() const noexcept { return mutex; }
		void Unlock() noexcept;

	private:
		std::recursive_mutex* mutex = nullptr;
		Callback<void()>* onMutation = nullptr;
		bool owns = false;
	};

	Object() = default;
	Object(const Object&) = delete;
	Object& operator=(const Object&) = delete;
	virtual ~Object();

	// Type of the most derived public class (an implementation reports its interface).
	virtual const std::type_info& GetTypeInfo() const;
	// The object's address as the class GetTypeInfo names.
	virtual const void* GetMostDerived() const;
	// Rung on the class ladder (Core/ObjectLevels.h).
	virtual uint32_t GetObjectLevel() const;
	// Whether the object is of the class with that rung, or derives from it.
	virtual bool IsObjectLevel(uint32_t level) const;
	// Copy of the run-time state message, or nothing.
	virtual MessagePtr CloneState() const;
	// Fired when the state changes; objects without state share one process-wide callback.
	virtual Callback<void()>& OnStateMutation();
	// Both throw std::logic_error "No state" for an object without state.
	virtual ReaderLock LockStateRead() const;
	virtual WriterLock LockStateWrite();

protected:
	// The process-wide callback that OnStateMutation returns for objects without state.
	static Callback<void()>& NoStateCallback();
};

} // namespace Core
