#pragma once

#include <memory>
#include <utility>

namespace Core {

// A new default-made T in shared ownership. The object is allocated on its own (not together
// with the control block), so it is destroyed through its own destructor when the last owner
// lets go.
template <typename T>
std::shared_ptr<T> MakeSharedPtr() {
	return std::shared_ptr<T>(new T());
}

// A new T made from the arguments, in exclusive ownership. Whatever T's constructor throws
// propagates and nothing is returned.
template <typename T, typename... Args>
std::unique_ptr<T> MakeUniquePtr(Args&&... args) {
	return std::make_unique<T>(std::forward<Args>(args)...);
}

} // namespace Core
