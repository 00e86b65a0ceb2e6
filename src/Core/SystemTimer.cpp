#include "Core/SystemTimer.h"

#include <sys/time.h>

#include <ctime>

namespace Core {

double Now() {
	timeval now{};
	gettimeofday(&now, nullptr);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) * 1e-6;
}

double CPUNow() {
	return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void SystemTimer::Start() {
	wallStart = Now();
	cpuStart = CPUNow();
	running = true;
}

void SystemTimer::Pause() {
	if (!running)
		return;
	const double wall = Now();
	const double cpu = CPUNow();
	running = false;
	wallTotal += wall - wallStart;
	cpuTotal += cpu - cpuStart;
}

void SystemTimer::Reset() {
	*this = SystemTimer();
}

double SystemTimer::ElapsedWallTime() const {
	return running ? Now() - wallStart + wallTotal : wallTotal;
}

double SystemTimer::ElapsedCPUTime() const {
	return running ? CPUNow() - cpuStart + cpuTotal : cpuTotal;
}

SystemTimer& SystemTimer::operator+=(const SystemTimer& rhs) {
	wallTotal += rhs.ElapsedWallTime();
	cpuTotal += rhs.ElapsedCPUTime();
	return *this;
}

SystemTimer& SystemTimer::operator-=(const SystemTimer& rhs) {
	wallTotal -= rhs.ElapsedWallTime();
	cpuTotal -= rhs.ElapsedCPUTime();
	return *this;
}

SystemTimer operator+(SystemTimer lhs, const SystemTimer& rhs) {
	lhs.Pause();
	return lhs += rhs;
}

SystemTimer operator-(SystemTimer lhs, const SystemTimer& rhs) {
	lhs.Pause();
	return lhs -= rhs;
}

bool SystemTimer::operator==(const SystemTimer& rhs) const {
	return running == rhs.running && wallStart == rhs.wallStart && cpuStart == rhs.cpuStart &&
	       wallTotal == rhs.wallTotal && cpuTotal == rhs.cpuTotal;
}

bool SystemTimer::operator<(const SystemTimer& rhs) const {
	return ElapsedWallTime() < rhs.ElapsedWallTime() && ElapsedCPUTime() < rhs.ElapsedCPUTime();
}

} // namespace Core
