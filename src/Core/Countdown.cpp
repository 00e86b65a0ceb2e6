#include "Core/Countdown.h"

namespace Core {

Countdown::Countdown(double initialDuration, ActionOnCreation actionOnCreation) : duration(initialDuration) {
	if (actionOnCreation == ActionOnCreation::Start)
		Start();
}

void Countdown::Start() {
	intervalStart = Clock::now();
	running = true;
}

void Countdown::Pause() {
	if (!running)
		return;
	accumulated = Elapsed();
	running = false;
}

void Countdown::SetRemainingTime(double timeInSeconds) {
	bool wasRunning = running;
	duration = timeInSeconds;
	running = false;
	accumulated = 0;
	if (wasRunning)
		Start();
}

double Countdown::Elapsed() const {
	if (!running)
		return accumulated;
	return accumulated + std::chrono::duration<double>(Clock::now() - intervalStart).count();
}

double Countdown::RemainingTime() const { return duration - Elapsed(); }

} // namespace Core
