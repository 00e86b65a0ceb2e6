#include "Core/ShowError.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace Core {

void ShowError(const char* msg) {
	if (!msg)
		msg = "";
	char tool[] = "notify-send";
	char urgency[] = "-u";
	char critical[] = "critical";
	char summary[] = "Tolvan Mark X";
	char* argv[] = {tool, urgency, critical, summary, const_cast<char*>(msg), nullptr};
	pid_t pid = 0;
	if (posix_spawnp(&pid, tool, nullptr, nullptr, argv, environ) == 0) {
		int status = 0;
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
		}
	}
	std::fputs(msg, stderr);
	std::fputc('\n', stderr);
	std::fflush(stderr);
}

void HCF(int code, const std::string&) {
	std::exit(code);
}

} // namespace Core
