#pragma once

#include <string>

namespace Core {

// Shows an error where the user is likely to see it even without a console or a working user
// interface: a critical desktop notification (the notify-send tool, run directly, the message
// passed unaltered as one argument) and a line on standard error. Never fails.
void ShowError(const char* msg);

// Bring the whole program down at once with `code` as its exit status: nothing is shut down
// first. `openFolder` is accepted for callers that name a folder to show; it is not used.
[[noreturn]] void HCF(int code, const std::string& openFolder);

} // namespace Core
