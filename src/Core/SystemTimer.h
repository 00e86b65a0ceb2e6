#pragma once

namespace Core {

// Wall-clock seconds since the Unix epoch (microsecond resolution; follows the system clock).
double Now();
// Processor time used by the process, in seconds.
double CPUNow();

// Represents a system-synchronized timer: a pausable stopwatch of wall-clock and processor
// time. A plain value without a lock.
class SystemTimer {
public:
	SystemTimer() = default;
	SystemTimer(const SystemTimer&) = default;
	SystemTimer& operator=(const SystemTimer&) = default;
	SystemTimer& assign(const SystemTimer& rhs) { return *this = rhs; }

	// Begins a new stretch (discarding a running one); the totals stay.
	void Start();
	void Resume() { Start(); }
	// Adds the running stretch to the totals.
	void Pause();
	void Stop() { Reset(); }
	void Reset();
	bool Running() const { return running; }
	double ElapsedWallTime() const;
	double ElapsedCPUTime() const;

	// Add or subtract the other timer's elapsed times to or from the totals.
	SystemTimer& operator+=(const SystemTimer& rhs);
	SystemTimer& operator-=(const SystemTimer& rhs);
	// A paused copy of the left timer with the right one added or subtracted.
	friend SystemTimer operator+(SystemTimer lhs, const SystemTimer& rhs);
	friend SystemTimer operator-(SystemTimer lhs, const SystemTimer& rhs);
	// The stored values, not the elapsed times.
	bool operator==(const SystemTimer& rhs) const;
	// Less wall time and less processor time.
	bool operator<(const SystemTimer& rhs) const;

private:
	bool running = false;
	double wallStart = 0.0;
	double cpuStart = 0.0;
	double wallTotal = 0.0;
	double cpuTotal = 0.0;
};

} // namespace Core
