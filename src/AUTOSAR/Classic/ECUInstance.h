#pragma once
// One virtual AUTOSAR Classic ECU: a run-time component that owns the ECU's basic-software
// modules, creates them from its ECU configuration, builds them against its link scope
// (compile, link, post-build), initialises them through their call tables and runs their main
// functions on the scheduler. While the component runs, every change of the configuration
// rebuilds, re-initialises and reschedules the ECU, unless updates are suppressed.
//
// Builds, refreshes and main functions hold the link scope's ECU mutex, then the configuration
// mutex, then the instance's module mutex; the OS counter services the instance puts into the
// link scope refer to it weakly ("ECUInstance is gone" once it is destroyed).

#include "AUTOSAR/Classic/ModuleFactories.h"
#include "Runtime/Component.h"

#include <memory>
#include <vector>

namespace AUTOSAR::Classic {

class BSW;
class Cdd;
class ECUConfiguration;
class LinkScope;

class ECUInstance : public Runtime::Component {
public:
	// std::invalid_argument when the configuration was not created by ECUConfiguration::New.
	static std::shared_ptr<ECUInstance> New(const std::shared_ptr<ECUConfiguration>& ecuConfig,
	                                        const std::shared_ptr<LinkScope>& linkScope);
	// The same with the module factories given (stand-ins in tests, or a reduced stack).
	static std::shared_ptr<ECUInstance> New(const std::shared_ptr<ECUConfiguration>& ecuConfig,
	                                        const std::shared_ptr<LinkScope>& linkScope,
	                                        const BSWFactories::Table& factories);

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override;

	// Adds a module from outside the standard stack and builds; "Cannot add Cdd to running
	// ECUInstance" while the component runs.
	virtual void AddCddBSW(const std::shared_ptr<BSW>& cdd) = 0;
	virtual void Build() = 0;
	virtual std::vector<std::shared_ptr<BSW>> GetBSWs() const = 0;
	virtual std::shared_ptr<LinkScope> GetLinkScope() const = 0;
	virtual std::shared_ptr<ECUConfiguration> GetECUConfiguration() const = 0;
	virtual void SuppressConfigurationUpdates() = 0;
	// Builds, initialises and schedules once, whether or not the component runs.
	virtual void UnsuppressConfigurationUpdates() = 0;
};

} // namespace AUTOSAR::Classic
