#pragma once

#include <string>
#include <string_view>

namespace Core {

class TaskInterface;

// What loading a setup needs of the IO module, which implements this interface: setup paths may
// begin with "builtin:/", "user:/" or "setup:/" to name the built-in, user and setup file
// systems; any other path is a path of the operating system's file system.
class SetupFileAccess {
public:
	// The file name of a setup path: its last component, extension included.
	virtual std::string SetupFileName(std::string_view path) = 0;
	// The whole contents of the setup file; the progress of the read goes to the task (may be
	// null). Failures to open or read are thrown.
	virtual std::string ReadSetupFile(std::string_view path, TaskInterface* task) = 0;

protected:
	~SetupFileAccess() = default;
};

} // namespace Core
