#pragma once

#include "AUTOSAR/Classic/ECUInstance.h"
#include "Core/Callback.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>

namespace AUTOSAR::Classic {

class ECUConfigurationImpl;

class ECUInstanceImpl : public ECUInstance, public Core::CallbackOwner {
public:
	ECUInstanceImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig, std::shared_ptr<LinkScope> linkScope,
	                const BSWFactories::Table& factories);
	~ECUInstanceImpl() override;

	SerializeResult Serialize() const override;

	void AddCddBSW(const std::shared_ptr<BSW>& cdd) override;
	void Build() override;
	std::vector<std::shared_ptr<BSW>> GetBSWs() const override;
	std::shared_ptr<LinkScope> GetLinkScope() const override;
	std::shared_ptr<ECUConfiguration> GetECUConfiguration() const override;
	void SuppressConfigurationUpdates() override;
	void UnsuppressConfigurationUpdates() override;

	// Fills the OS counter services of the link scope; called once the instance is shared.
	void InstallOsServices();

	// A main-function period in seconds as a scheduler interval: llround(period * 1e9) / 1000
	// microseconds. std::runtime_error naming the field for a negative or non-finite period.
	static std::chrono::microseconds PeriodToInterval(double seconds, std::string_view field);

protected:
	void ComponentStart() override;
	void ComponentStop() override;

private:
	// Build with the ECU mutex and the configuration mutex held.
	void BuildLocked();
	// Creates what the configuration adds to the module list; the module mutex is held.
	void AppendModules();
	void Refresh();
	// Build, initialise and schedule under the locks.
	void BuildInitSchedule();
	void InitBSWs();
	void ScheduleBSWs(const Core::Object::ReaderLock& configLock);
	// The scheduler's time since start in nanoseconds; 0 without a scheduler.
	int64_t Ticks() const;

	std::shared_ptr<ECUConfigurationImpl> ecuConfig;
	std::shared_ptr<LinkScope> linkScope;
	BSWFactories::Table factories;
	Core::CallbackHandle mutationRegistration;
	std::atomic<bool> suppressed{false};
	// Guards the two lists and the main-function registrations.
	mutable std::mutex moduleMutex;
	std::vector<std::shared_ptr<BSW>> modules;
	std::vector<std::shared_ptr<BSW>> cdds;
};

} // namespace AUTOSAR::Classic
