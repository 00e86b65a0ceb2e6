#pragma once
// Stand-in basic-software modules for the ECU instance tests: each records its passes and, for
// COM, fills its call table with counting functions.

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/FrIfLinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/ModuleFactories.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

// Counts of calls by name ("Com.PreCompile", "Com.Init", "Com.MainFunctionRx", ...).
class Counters {
public:
	void Add(const std::string& name) {
		std::lock_guard lock(mutex);
		++counts[name];
	}
	int Get(const std::string& name) const {
		std::lock_guard lock(mutex);
		auto it = counts.find(name);
		return it == counts.end() ? 0 : it->second;
	}
	std::vector<std::string> Calls() const {
		std::lock_guard lock(mutex);
		return order;
	}
	void Record(const std::string& call) {
		std::lock_guard lock(mutex);
		order.push_back(call);
	}

private:
	mutable std::mutex mutex;
	std::map<std::string, int> counts;
	std::vector<std::string> order;
};

class StandIn : public AUTOSAR::Classic::BSW {
public:
	StandIn(std::string kind, uint8_t index, std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> config,
	        std::shared_ptr<Counters> counters)
	    : kind(std::move(kind)), index(index), config(std::move(config)), counters(std::move(counters)) {}

	std::string Name() const { return kind == "Com" || kind == "PduR" || kind == "CanTp" ? kind : kind + std::to_string(index); }

	Core::Object::ReaderLock LockConfiguration() override { return config->LockConfigurationRead(); }
	void PreCompile(const std::shared_ptr<AUTOSAR::Classic::LinkScope>& scope) override {
		counters->Add(kind + ".PreCompile");
		if (kind == "Com")
			FillCom(scope->Ensure<AUTOSAR::Classic::ComLinkScope>());
		if (kind == "Can" && failingInit)
			scope->CanInstance(index).Init = [](const AUTOSAR::Classic::Can_ConfigType*) {
				throw std::runtime_error("driver refused");
			};
	}
	void Link(const std::shared_ptr<AUTOSAR::Classic::LinkScope>&) override { counters->Add(kind + ".Link"); }
	void PostBuild() override { counters->Add(kind + ".PostBuild"); }
	const google::protobuf::Message* GetModuleConfig() override { return nullptr; }

	void FillCom(AUTOSAR::Classic::ComLinkScope& com) {
		auto c = counters;
		com.Init = [c](const AUTOSAR::Classic::Com_ConfigType*) {
			c->Add("Com.Init");
			c->Record("Com.Init");
		};
		com.IpduGroupStart = [c](uint16_t id, bool initialize) {
			c->Record("Com.IpduGroupStart " + std::to_string(id) + " " + std::to_string(initialize));
		};
		com.MainFunctionRx = [c] { c->Add("Com.MainFunctionRx"); };
		com.MainFunctionTx = [c] { c->Add("Com.MainFunctionTx"); };
		com.MainFunctionRouteSignals = [c] { c->Add("Com.MainFunctionRouteSignals"); };
	}

	std::string kind;
	uint8_t index;
	std::shared_ptr<AUTOSAR::Classic::ECUConfiguration> config;
	std::shared_ptr<Counters> counters;
	static inline std::atomic<bool> failingInit{false};
};

// Factories that create stand-ins; the counters of the last table made are in `counters`.
inline std::shared_ptr<Counters> counters;

template <std::size_t Row>
AUTOSAR::Classic::BSWFactory StandInFactory(const char* kind) {
	static const char* name;
	name = kind;
	return {[](const std::shared_ptr<AUTOSAR::Classic::ECUConfiguration>& config,
	           uint8_t index) -> std::shared_ptr<AUTOSAR::Classic::BSW> {
		        return std::make_shared<StandIn>(name, index, config, counters);
	        },
	        [](const AUTOSAR::Classic::BSW& module) {
		        auto* standIn = dynamic_cast<const StandIn*>(&module);
		        return standIn && standIn->kind == name;
	        }};
}

inline AUTOSAR::Classic::BSWFactories::Table StandInFactories() {
	using namespace AUTOSAR::Classic::BSWFactories;
	counters = std::make_shared<Counters>();
	return {StandInFactory<ComRow>("Com"),     StandInFactory<PduRRow>("PduR"),   StandInFactory<SoAdRow>("SoAd"),
	        StandInFactory<CanIfRow>("CanIf"), StandInFactory<FrIfRow>("FrIf"),   StandInFactory<EthIfRow>("EthIf"),
	        StandInFactory<IpduMRow>("IpduM"), StandInFactory<FrRow>("Fr"),       StandInFactory<EthRow>("Eth"),
	        StandInFactory<CanRow>("Can")};
}

// The module list as names ("Det", "Com", "Can0", ...).
inline std::vector<std::string> Names(const std::vector<std::shared_ptr<AUTOSAR::Classic::BSW>>& modules) {
	std::vector<std::string> names;
	for (const auto& module : modules) {
		if (auto* standIn = dynamic_cast<const StandIn*>(module.get()))
			names.push_back(standIn->Name());
		else
			names.push_back("Det");
	}
	return names;
}

} // namespace TestSupport
