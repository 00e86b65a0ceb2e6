#pragma once

namespace Core {

// Shows an error where the user is likely to see it even without a console or a working user
// interface: a critical desktop notification (the notify-send tool, run directly, the message
// passed unaltered as one argument) and a line on standard error. Never fails.
void ShowError(const char* msg);

} // namespace Core
