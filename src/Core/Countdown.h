#pragma once

#include <chrono>
#include <cstdint>

namespace Core {

// A pausable countdown. Elapsed time is measured on the steady clock, so setting the system
// clock neither shortens nor lengthens it. The remaining time goes negative once the duration
// has passed.
class Countdown {
public:
	enum class ActionOnCreation : int32_t { Start = 0, Pause = 1 };

	// Stopped, with a duration of 0.
	Countdown() = default;
	explicit Countdown(double initialDuration, ActionOnCreation actionOnCreation = ActionOnCreation::Start);

	// Begins a running interval now; time accumulated before is kept.
	void Start();
	void Resume() { Start(); }
	void Pause();
	// Sets the remaining time, keeping the running state.
	void SetRemainingTime(double timeInSeconds);

	double RemainingTime() const;
	bool Expired() const { return RemainingTime() <= 0; }
	bool Running() const noexcept { return running; }

private:
	using Clock = std::chrono::steady_clock;

	double Elapsed() const;

	bool running = false;
	Clock::time_point intervalStart{};
	double accumulated = 0;
	double duration = 0;
};

} // namespace Core
