#pragma once
// Call-table functions bound to a module through a weak reference: a call after the module is
// gone fails with "<module> is gone" (ThrowGone) instead of reaching freed memory.

#include "AUTOSAR/Classic/BSW.h"

#include <memory>
#include <string_view>

namespace AUTOSAR::Classic {

template <typename M, typename R, typename... A>
auto BindWeak(std::weak_ptr<M> self, R (M::*member)(A...), const char* module) {
	return [self = std::move(self), member, module](A... args) -> R {
		auto target = self.lock();
		if (!target)
			ThrowGone(module);
		return ((*target).*member)(args...);
	};
}

// As BindWeak, passing `name` (the calling module's name) as the member's first argument.
template <typename M, typename R, typename... A>
auto BindWeakNamed(std::weak_ptr<M> self, R (M::*member)(std::string_view, A...), std::string_view name,
                   const char* module) {
	return [self = std::move(self), member, name, module](A... args) -> R {
		auto target = self.lock();
		if (!target)
			ThrowGone(module);
		return ((*target).*member)(name, args...);
	};
}

} // namespace AUTOSAR::Classic
