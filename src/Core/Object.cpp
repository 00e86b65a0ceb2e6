#include "Core/Object.h"

#include "Core/Callback.h"
#include "Core/Logger.h"

#include <google/protobuf/message.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Core {

namespace {

// Holds of object mutexes by this thread, with the mutation callbacks to fire once the
// outermost hold of each mutex ends.
struct Hold {
	std::recursive_mutex* mutex;
	unsigned depth;
	std::vector<Callback<void()>*> pending;
};

thread_local std::vector<Hold> holds;

void Acquire(std::recursive_mutex& mutex) {
	mutex.lock();
	for (auto& h : holds)
		if (h.mutex == &mutex) {
			++h.depth;
			return;
		}
	try {
		holds.push_back({&mutex, 1, {}});
	} catch (...) {
		mutex.unlock();
		throw;
	}
}

void Release(std::recursive_mutex* mutex, Callback<void()>* onMutation) noexcept {
	auto it = std::find_if(holds.begin(), holds.end(), [mutex](const Hold& h) { return h.mutex == mutex; });
	if (it == holds.end()) {
		mutex->unlock();
		return;
	}
	if (onMutation && std::find(it->pending.begin(), it->pending.end(), onMutation) == it->pending.end()) {
		try {
			it->pending.push_back(onMutation);
		} catch (...) {
		}
	}
	if (--it->depth > 0) {
		mutex->unlock();
		return;
	}
	auto pending = std::move(it->pending);
	holds.erase(it);
	mutex->unlock();
	for (auto* callback : pending) {
		try {
			(*callback)();
		} catch (const std::exception& e) {
			Log("Callback").e() << "Callback failed: " << e.what();
		} catch (...) {
			Log("Callback").e() << "Callback failed: unknown exception";
		}
	}
}

} // namespace

Object::ReaderLock::ReaderLock(std::recursive_mutex& m) : mutex(&m) {
	Acquire(m);
	owns = true;
}

Object::ReaderLock::ReaderLock(ReaderLock&& other) noexcept : mutex(other.mutex), owns(other.owns) {
	other.mutex = nullptr;
	other.owns = false;
}

Object::ReaderLock& Object::ReaderLock::operator=(ReaderLock&& other) noexcept {
	if (this != &other) {
		Unlock();
		mutex = other.mutex;
		owns = other.owns;
		other.mutex = nullptr;
		other.owns = false;
	}
	return *this;
}

Object::ReaderLock::~ReaderLock() {
	Unlock();
}

void Object::ReaderLock::Unlock() noexcept {
	if (owns) {
		owns = false;
		Release(mutex, nullptr);
	}
}

Object::WriterLock::WriterLock(std::recursive_mutex& m, Callback<void()>* callback) : mutex(&m), onMutation(callback) {
	Acquire(m);
	owns = true;
}

Object::WriterLock::WriterLock(WriterLock&& other) noexcept
    : mutex(other.mutex), onMutation(other.onMutation), owns(other.owns) {
	other.mutex = nullptr;
	other.onMutation = nullptr;
	other.owns = false;
}

Object::WriterLock& Object::WriterLock::operator=(WriterLock&& other) noexcept {
	if (this != &other) {
		Unlock();
		mutex = other.mutex;
		onMutation = other.onMutation;
		owns = other.owns;
		other.mutex = nullptr;
		other.onMutation = nullptr;
		other.owns = false;
	}
	return *this;
}

Object::WriterLock::~WriterLock() {
	Unlock();
}

void Object::WriterLock::Unlock() noexcept {
	if (owns) {
		owns = false;
		Release(mutex, onMutation);
	}
}

Object::~Object() = default;

const std::type_info& Object::GetTypeInfo() const {
	return typeid(Object);
}

const void* Object::GetMostDerived() const {
	return this;
}

uint32_t Object::GetObjectLevel() const {
	return 0;
}

bool Object::IsObjectLevel(uint32_t level) const {
	return level == 0;
}

void MessageDeleter::operator()(google::protobuf::Message* message) const noexcept {
	delete message;
}

MessagePtr Object::CloneState() const {
	return nullptr;
}

Callback<void()>& Object::NoStateCallback() {
	// Never destroyed: objects may fire it while static destructors run at exit.
	static auto* callback = new Callback<void()>();
	return *callback;
}

Callback<void()>& Object::OnStateMutation() {
	return NoStateCallback();
}

Object::ReaderLock Object::LockStateRead() const {
	throw std::logic_error("No state");
}

Object::WriterLock Object::LockStateWrite() {
	throw std::logic_error("No state");
}

} // namespace Core
