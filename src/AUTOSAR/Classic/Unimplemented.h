#pragma once
// The services a module publishes without implementing them: each fails with one text.

#include "Core/Function.h"

#include <stdexcept>

namespace AUTOSAR::Classic {

// Fills the slot with a function that ignores its arguments and throws std::runtime_error(text);
// text is a literal.
template <typename R, typename... A>
void BindUnimplemented(Core::Function<R(A...)>& slot, const char* text) {
	slot = [text](A...) -> R { throw std::runtime_error(text); };
}

} // namespace AUTOSAR::Classic
