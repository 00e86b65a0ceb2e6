#include "Runtime/TimedDispatcher.h"

#include "Core/Application.h"
#include "Core/Statistics.h"

namespace Runtime {

namespace {

class StatisticsPassTimer final : public PassTimer {
public:
	explicit StatisticsPassTimer(std::shared_ptr<Core::Timer> timer) : timer(std::move(timer)) {}
	void Start() override { timer->Start(); }
	void Stop() override { timer->Stop(); }

private:
	std::shared_ptr<Core::Timer> timer;
};

} // namespace

std::shared_ptr<PassTimer> PassTimer::For(Core::Application* app, const std::string& name) {
	if (!app)
		return nullptr;
	auto statistics = app->GetStatistics();
	if (!statistics)
		return nullptr;
	auto timer = statistics->GetTimer(name);
	return timer ? std::make_shared<StatisticsPassTimer>(std::move(timer)) : nullptr;
}

} // namespace Runtime
