#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace IO {

class Filesystem;

// The process-wide file-system roots. Each is made on first use from its override, else its
// environment variable, else its default, and then lives until the process ends; the handles are
// valid until then. Rooted roots never resolve outside their directory.
namespace FilesystemRoots {

// The operating system's file system.
Filesystem* OSFilesystem();

// "builtin:/": the override, else TARQO_FS_ROOT, else /usr/share/tarqo/fs. A directory is seen
// through a rooted file system; anything else is opened as a zip archive (its absolute path).
Filesystem* BuiltInFilesystem();
std::string BuiltInFilesystemRoot();
bool BuiltInFilesystemIsOSFilesystem();

// "user:/": the override, else TARQO_USER_FS_ROOT, else ".tarqo" in the home directory
// (created, private to the user). An explicit root must be an existing directory.
Filesystem* UserFilesystem();
std::string UserFilesystemRoot();

// The override, else TARQO_APP_DATA_FS_ROOT, else /usr/lib/tarqo, else "AppData" under the user
// root (created).
Filesystem* AppDataFilesystem();
std::string AppDataFilesystemRoot();

// An override, even an empty one, takes the place of the environment variable; it has no effect
// once its root exists.
void SetBuiltInFilesystemRootOverride(std::string_view path);
void SetUserFilesystemRootOverride(std::string_view path);
void SetAppDataFilesystemRootOverride(std::string_view path);

// The file system a prefixed path names ("builtin:/", "user:/", "setup:/", or none for the
// operating system's) and the path inside it. "setup:/" without a setup file system fails with
// Filesystem::Error.
std::pair<Filesystem*, std::string_view> ResolveFilesystemPath(std::string_view path, Filesystem* setupFilesystem);

} // namespace FilesystemRoots
} // namespace IO
