#include "IO/FilesystemRoots.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "IO/ChrootFilesystem.h"
#include "IO/StdFilesystem.h"
#include "IO/ZipFilesystem.h"

namespace fs = std::filesystem;

namespace IO::FilesystemRoots {

namespace {

// Locks are only ever taken in the orders app data → user → OS, built-in → OS, user → OS.
struct Roots {
	std::recursive_mutex osLock;
	std::recursive_mutex builtInLock;
	std::recursive_mutex userLock;
	std::recursive_mutex appDataLock;
	// Destroyed in the reverse order: app data, user, built-in, operating system.
	std::unique_ptr<IO::OSFilesystem> os;
	std::unique_ptr<Filesystem> builtIn;
	std::unique_ptr<ChrootFilesystem> user;
	std::unique_ptr<ChrootFilesystem> appData;
	std::optional<std::string> builtInOverride;
	std::optional<std::string> userOverride;
	std::optional<std::string> appDataOverride;
	std::string builtInRoot;
	std::string userRoot;
	std::string appDataRoot;
	bool builtInIsOS = false;
};

Roots& State() {
	static Roots roots;
	return roots;
}

std::string Candidate(const std::optional<std::string>& override, const char* variable) {
	if (override)
		return *override;
	const char* value = std::getenv(variable);
	return value ? value : "";
}

const std::string& HomeDirectory() {
	static const std::string home = [] {
		const char* value = std::getenv("HOME");
		if (value && *value)
			return std::string(value);
		long size = sysconf(_SC_GETPW_R_SIZE_MAX);
		std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
		struct passwd entry;
		struct passwd* found = nullptr;
		if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
			return std::string(found->pw_dir);
		return std::string();
	}();
	return home;
}

// Creates one directory level, readable by its owner only; an existing directory is fine.
void MakePrivateDirectory(const fs::path& path) {
	if (mkdir(path.c_str(), 0700) == 0)
		return;
	int error = errno;
	std::error_code ec;
	if (error == EEXIST && fs::is_directory(path, ec))
		return;
	throw fs::filesystem_error("create_directory", path, std::error_code(error, std::generic_category()));
}

bool IsDirectory(const std::string& path) {
	std::error_code ec;
	return fs::is_directory(path, ec);
}

Filesystem* MakeUser(Roots& roots) {
	std::lock_guard lock(roots.userLock);
	if (roots.user)
		return roots.user.get();
	fs::path root = Candidate(roots.userOverride, "TARQO_USER_FS_ROOT");
	if (root.empty()) {
		const std::string& home = HomeDirectory();
		if (home.empty())
			throw std::runtime_error("Empty user filesystem path");
		root = fs::path(home) / ".tarqo";
		if (!fs::exists(root))
			MakePrivateDirectory(root);
	}
	if (!fs::is_directory(root))
		throw std::runtime_error("User filesystem is not a directory");
	std::string canonical = fs::canonical(root).string();
	roots.user = std::make_unique<ChrootFilesystem>(OSFilesystem(), canonical);
	roots.userRoot = canonical;
	return roots.user.get();
}

Filesystem* MakeAppData(Roots& roots) {
	std::lock_guard lock(roots.appDataLock);
	if (roots.appData)
		return roots.appData.get();
	fs::path root = Candidate(roots.appDataOverride, "TARQO_APP_DATA_FS_ROOT");
	if (root.empty() && IsDirectory("/usr/lib/tarqo"))
		root = "/usr/lib/tarqo";
	if (root.empty()) {
		MakeUser(roots);
		root = fs::path(roots.userRoot) / "AppData";
		if (!fs::exists(root))
			MakePrivateDirectory(root);
	}
	if (!fs::is_directory(root))
		throw std::runtime_error("App data filesystem is not a directory");
	std::string canonical = fs::canonical(root).string();
	roots.appData = std::make_unique<ChrootFilesystem>(OSFilesystem(), canonical);
	roots.appDataRoot = canonical;
	return roots.appData.get();
}

Filesystem* MakeBuiltIn(Roots& roots) {
	std::lock_guard lock(roots.builtInLock);
	if (roots.builtIn)
		return roots.builtIn.get();
	fs::path root = Candidate(roots.builtInOverride, "TARQO_FS_ROOT");
	if (root.empty() && IsDirectory("/usr/share/tarqo/fs"))
		root = "/usr/share/tarqo/fs";
	// Never the working directory: the built-in files include code that gets run.
	if (root.empty())
		throw std::runtime_error("Could not determine a built-in filesystem path: set TARQO_FS_ROOT");
	if (fs::is_directory(root)) {
		std::string canonical = fs::canonical(root).string();
		roots.builtIn = std::make_unique<ChrootFilesystem>(OSFilesystem(), canonical);
		roots.builtInRoot = canonical;
		roots.builtInIsOS = true;
	} else {
		std::string archive = fs::absolute(root).lexically_normal().string();
		roots.builtIn = std::make_unique<ZipFilesystem>(archive);
		roots.builtInRoot = archive;
		roots.builtInIsOS = false;
	}
	return roots.builtIn.get();
}

} // namespace

Filesystem* OSFilesystem() {
	Roots& roots = State();
	std::lock_guard lock(roots.osLock);
	if (!roots.os)
		roots.os = std::make_unique<IO::OSFilesystem>();
	return roots.os.get();
}

Filesystem* BuiltInFilesystem() {
	return MakeBuiltIn(State());
}

std::string BuiltInFilesystemRoot() {
	Roots& roots = State();
	std::lock_guard lock(roots.builtInLock);
	MakeBuiltIn(roots);
	return roots.builtInRoot;
}

bool BuiltInFilesystemIsOSFilesystem() {
	Roots& roots = State();
	std::lock_guard lock(roots.builtInLock);
	MakeBuiltIn(roots);
	return roots.builtInIsOS;
}

Filesystem* UserFilesystem() {
	return MakeUser(State());
}

std::string UserFilesystemRoot() {
	Roots& roots = State();
	std::lock_guard lock(roots.userLock);
	MakeUser(roots);
	return roots.userRoot;
}

Filesystem* AppDataFilesystem() {
	return MakeAppData(State());
}

std::string AppDataFilesystemRoot() {
	Roots& roots = State();
	std::lock_guard lock(roots.appDataLock);
	MakeAppData(roots);
	return roots.appDataRoot;
}

void SetBuiltInFilesystemRootOverride(std::string_view path) {
	Roots& roots = State();
	std::lock_guard lock(roots.builtInLock);
	roots.builtInOverride = std::string(path);
}

void SetUserFilesystemRootOverride(std::string_view path) {
	Roots& roots = State();
	std::lock_guard lock(roots.userLock);
	roots.userOverride = std::string(path);
}

void SetAppDataFilesystemRootOverride(std::string_view path) {
	Roots& roots = State();
	std::lock_guard lock(roots.appDataLock);
	roots.appDataOverride = std::string(path);
}

std::pair<Filesystem*, std::string_view> ResolveFilesystemPath(std::string_view path, Filesystem* setupFilesystem) {
	if (path.starts_with("builtin:/"))
		return {BuiltInFilesystem(), path.substr(9)};
	if (path.starts_with("user:/"))
		return {UserFilesystem(), path.substr(6)};
	if (path.starts_with("setup:/")) {
		if (!setupFilesystem)
			throw Filesystem::Error("No setup filesystem to open " + std::string(path));
		return {setupFilesystem, path.substr(7)};
	}
	return {OSFilesystem(), path};
}

} // namespace IO::FilesystemRoots
