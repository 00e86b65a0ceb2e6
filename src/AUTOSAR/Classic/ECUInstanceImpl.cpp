#include "AUTOSAR/Classic/ECUInstanceImpl.h"

#include "AUTOSAR/Classic/BSW.h"
#include "AUTOSAR/Classic/DetImpl.h"
#include "AUTOSAR/Classic/ECUConfiguration.h"
#include "AUTOSAR/Classic/LinkScope.h"
#include "AUTOSAR/Classic/LinkScopeTables.h"
#include "Core/Logger.h"
#include "Runtime/Scheduler.h"
#include "morvadelle/tarqo/rpc/AUTOSAR/ECUConfiguration.pb.h"

#include <algorithm>
#include <list>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace AUTOSAR::Classic {

namespace BSWFactories {

Table Default() {
	return {
#define TARQO_SINGLE_BSW(Module, field) Module(),
#define TARQO_DRIVER_BSW(Module, field) Module(),
#include "AUTOSAR/Classic/ModuleFactories.def"
#undef TARQO_SINGLE_BSW
#undef TARQO_DRIVER_BSW
	};
}

} // namespace BSWFactories

namespace {

constexpr const char* LogTag = "AUTOSAR ECUInstance";
constexpr std::size_t MaxDrivers = 255;
constexpr int FRIF_GOTO_ONLINE = 1;

using Message = ECUConfiguration::Message;

struct Row {
	const char* module;
	bool driver;
	bool (*present)(const Message&);
	int (*count)(const Message&);
};

constexpr Row Rows[] = {
#define TARQO_SINGLE_BSW(Module, field) \
	{#Module, false, [](const Message& c) { return c.has_##field(); }, [](const Message&) { return 0; }},
#define TARQO_DRIVER_BSW(Module, field) \
	{#Module, true, [](const Message& c) { return c.field##_size() > 0; }, \
	 [](const Message& c) { return c.field##_size(); }},
#include "AUTOSAR/Classic/ModuleFactories.def"
#undef TARQO_SINGLE_BSW
#undef TARQO_DRIVER_BSW
};
static_assert(std::size(Rows) == BSWFactories::RowCount);

// Calls an initialisation; a failure is logged and the pass goes on.
template <typename F>
bool InitLogged(std::string_view name, F&& init) {
	try {
		init();
		return true;
	} catch (const std::exception& e) {
		Core::Log(LogTag).e() << "Init of " << name << " failed: " << e.what();
	}
	return false;
}

std::shared_ptr<BSW> Created(const char* module, std::shared_ptr<BSW> created) {
	if (!created)
		throw std::runtime_error(std::string("The ") + module + " factory created no module");
	return created;
}

} // namespace

std::shared_ptr<ECUInstance> ECUInstance::New(const std::shared_ptr<ECUConfiguration>& ecuConfig,
                                              const std::shared_ptr<LinkScope>& linkScope) {
	return New(ecuConfig, linkScope, BSWFactories::Default());
}

std::shared_ptr<ECUInstance> ECUInstance::New(const std::shared_ptr<ECUConfiguration>& ecuConfig,
                                              const std::shared_ptr<LinkScope>& linkScope,
                                              const BSWFactories::Table& factories) {
	auto impl = std::dynamic_pointer_cast<ECUConfigurationImpl>(ecuConfig);
	if (!impl)
		throw std::invalid_argument("ECUInstance requires an ECU configuration created by ECUConfiguration.New");
	if (!linkScope)
		throw std::invalid_argument("ECUInstance requires a link scope");
	auto instance = std::make_shared<ECUInstanceImpl>(std::move(impl), linkScope, factories);
	instance->InstallOsServices();
	return instance;
}

const std::type_info& ECUInstance::GetTypeInfo() const {
	return typeid(ECUInstance);
}

const void* ECUInstance::GetMostDerived() const {
	return this;
}

ECUInstanceImpl::ECUInstanceImpl(std::shared_ptr<ECUConfigurationImpl> ecuConfig, std::shared_ptr<LinkScope> linkScope,
                                 const BSWFactories::Table& factories)
    : ecuConfig(std::move(ecuConfig)), linkScope(std::move(linkScope)), factories(factories) {}

ECUInstanceImpl::~ECUInstanceImpl() {
	ReleaseCallbacks();
	mutationRegistration.reset();
}

Core::SerializeResult ECUInstanceImpl::Serialize() const {
	return {};
}

int64_t ECUInstanceImpl::Ticks() const {
	auto* scheduler = GetScheduler();
	return scheduler ? static_cast<int64_t>(scheduler->TimeSinceStart().count()) : 0;
}

void ECUInstanceImpl::InstallOsServices() {
	std::weak_ptr<ECUInstanceImpl> self = std::dynamic_pointer_cast<ECUInstanceImpl>(shared_from_this());
	auto ticks = [self]() {
		auto instance = self.lock();
		if (!instance)
			ThrowGone("ECUInstance");
		return instance->Ticks();
	};
	LinkScope::Guard guard(*linkScope);
	auto& os = linkScope->Ensure<OsLinkScope>();
	OsLinkScope* table = &os;
	os.GetCounterValue = [ticks, table](uint32_t counter, TickType* value) -> StatusType {
		if (counter != table->TimeSinceBootCounter)
			return E_OS_ID;
		value->Tick = static_cast<uint64_t>(ticks());
		return E_OK;
	};
	os.GetElapsedValue = [ticks, table](uint32_t counter, TickType* value, TickType* elapsed) -> StatusType {
		if (counter != table->TimeSinceBootCounter)
			return E_OS_ID;
		const auto now = static_cast<uint64_t>(ticks());
		elapsed->Tick = now - value->Tick;
		value->Tick = now;
		return E_OK;
	};
	os.OS_TICKS2NS_TimeSinceBootCounter = [](int64_t ticks) { return ticks; };
	os.OS_TICKS2US_TimeSinceBootCounter = [](int64_t ticks) { return ticks / 1000; };
	os.OS_TICKS2MS_TimeSinceBootCounter = [](int64_t ticks) { return ticks / 1000000; };
	os.OS_TICKS2SEC_TimeSinceBootCounter = [](int64_t ticks) { return ticks / 1000000000; };
}

void ECUInstanceImpl::AddCddBSW(const std::shared_ptr<BSW>& cdd) {
	if (!cdd)
		throw std::invalid_argument("AddCddBSW needs a module");
	if (Running())
		throw std::runtime_error("Cannot add Cdd to running ECUInstance");
	{
		std::lock_guard lock(moduleMutex);
		cdds.push_back(cdd);
	}
	Build();
}

void ECUInstanceImpl::Build() {
	LinkScope::Guard guard(*linkScope);
	auto configLock = ecuConfig->LockConfigurationRead();
	BuildLocked();
}

void ECUInstanceImpl::BuildLocked() {
	// The passes run on a copy of the list, without the module mutex: the ECU mutex, held by the
	// caller, keeps builds apart, and a module may ask the instance for its modules.
	std::vector<std::shared_ptr<BSW>> list;
	{
		std::lock_guard lock(moduleMutex);
		AppendModules();
		list = modules;
	}
	for (const auto& module : list)
		module->PreCompile(linkScope);
	for (const auto& module : list)
		module->Link(linkScope);
	for (const auto& module : list)
		module->PostBuild();
}

void ECUInstanceImpl::AppendModules() {
	const Message& config = ecuConfig->Configuration();
	auto has = [this](std::size_t row) {
		const auto& factory = factories[row];
		return std::count_if(modules.begin(), modules.end(),
		                     [&](const auto& module) { return factory.is && factory.is(*module); });
	};

	if (std::none_of(modules.begin(), modules.end(),
	                 [](const auto& module) { return dynamic_cast<const Det*>(module.get()) != nullptr; }))
		modules.push_back(std::make_shared<DetImpl>(ecuConfig));

	bool driversReached = false;
	for (std::size_t row = 0; row < BSWFactories::RowCount; ++row) {
		const auto& r = Rows[row];
		const auto& factory = factories[row];
		if (r.driver && !driversReached) {
			driversReached = true;
			for (const auto& cdd : cdds)
				if (std::find(modules.begin(), modules.end(), cdd) == modules.end())
					modules.push_back(cdd);
		}
		if (!r.driver) {
			if (!r.present(config) || has(row) > 0)
				continue;
			if (!factory.create) {
				Core::Log(LogTag).w() << "The ECU configuration holds a " << r.module
				                      << " module, which this program does not contain";
				continue;
			}
			modules.push_back(Created(r.module, factory.create(ecuConfig, 0)));
			continue;
		}
		const auto count = static_cast<std::size_t>(r.count(config));
		if (count > MaxDrivers)
			throw std::runtime_error(std::string("Too many ") + r.module + " modules!");
		const auto built = static_cast<std::size_t>(has(row));
		if (built > count)
			throw std::runtime_error(std::string("The ECU configuration holds ") + std::to_string(count) + " " +
			                         r.module + " element(s), fewer than the " + std::to_string(built) + " " +
			                         r.module + " modules already built");
		if (built < count && !factory.create) {
			Core::Log(LogTag).w() << "The ECU configuration holds " << count << " " << r.module
			                      << " module(s), which this program does not contain";
			continue;
		}
		for (std::size_t index = built; index < count; ++index)
			modules.push_back(Created(r.module, factory.create(ecuConfig, static_cast<uint8_t>(index))));
	}
}

std::vector<std::shared_ptr<BSW>> ECUInstanceImpl::GetBSWs() const {
	std::lock_guard lock(moduleMutex);
	return modules;
}

std::shared_ptr<LinkScope> ECUInstanceImpl::GetLinkScope() const {
	return linkScope;
}

std::shared_ptr<ECUConfiguration> ECUInstanceImpl::GetECUConfiguration() const {
	return ecuConfig;
}

void ECUInstanceImpl::SuppressConfigurationUpdates() {
	suppressed = true;
}

void ECUInstanceImpl::UnsuppressConfigurationUpdates() {
	suppressed = false;
	BuildInitSchedule();
}

void ECUInstanceImpl::Refresh() {
	if (suppressed)
		return;
	BuildInitSchedule();
}

void ECUInstanceImpl::BuildInitSchedule() {
	LinkScope::Guard guard(*linkScope);
	auto configLock = ecuConfig->LockConfigurationRead();
	BuildLocked();
	InitBSWs();
	std::lock_guard lock(moduleMutex);
	ScheduleBSWs(configLock);
}

void ECUInstanceImpl::ComponentStart() {
	std::weak_ptr<ECUInstanceImpl> self = std::dynamic_pointer_cast<ECUInstanceImpl>(shared_from_this());
	auto scope = linkScope;
	const void* key = this;
	mutationRegistration = ecuConfig->OnConfigurationMutation().Add([self, scope, key]() {
		auto refresh = [self]() {
			if (auto instance = self.lock())
				instance->Refresh();
		};
		// A change made inside a module call refreshes once the outermost call has returned.
		scope->Defer(refresh, key);
	});
	try {
		Refresh();
	} catch (...) {
		// The start is rolled back without a stop: later changes must not refresh.
		mutationRegistration.reset();
		throw;
	}
}

void ECUInstanceImpl::ComponentStop() {
	mutationRegistration.reset();
	std::lock_guard lock(moduleMutex);
	ReleaseCallbacks();
}

void ECUInstanceImpl::InitBSWs() {
	auto initInstances = [](std::string_view module, auto instances) {
		for (auto& [index, table] : instances)
			if (table->Init)
				InitLogged(std::string(module) + " instance " + std::to_string(index),
				           [&, table = table] { table->Init(nullptr); });
	};
	initInstances("Fr", linkScope->FrInstances());
	initInstances("Eth", linkScope->EthInstances());
	initInstances("Can", linkScope->CanInstances());

	auto initSingle = [](std::string_view module, auto& table) {
		return table.Init && InitLogged(module, [&] { table.Init(nullptr); });
	};
	initSingle("FrIf", linkScope->Ensure<FrIfLinkScope>());
	initSingle("CanIf", linkScope->Ensure<CanIfLinkScope>());
	initSingle("EthIf", linkScope->Ensure<EthIfLinkScope>());
	initSingle("TcpIp", linkScope->Ensure<TcpIpLinkScope>());
	initSingle("SoAd", linkScope->Ensure<SoAdLinkScope>());
	initSingle("PduR", linkScope->Ensure<PduRLinkScope>());
	initSingle("IpduM", linkScope->Ensure<IpduMLinkScope>());
	auto& com = linkScope->Ensure<ComLinkScope>();
	if (initSingle("Com", com) && com.IpduGroupStart) {
		// With no mode manager in the ECU, every configured I-PDU group starts with COM.
		const auto& config = ecuConfig->Configuration();
		for (const auto& group : config.com().comconfig().comipdugroup())
			InitLogged("Com I-PDU group " + std::to_string(group.comipdugrouphandleid()),
			           [&] { com.IpduGroupStart(static_cast<uint16_t>(group.comipdugrouphandleid()), true); });
	}

	for (auto& [index, table] : linkScope->CddInstances())
		if (table->Init)
			InitLogged("Cdd instance " + std::to_string(index), [&, table = table] { table->Init(); });
}

std::chrono::microseconds ECUInstanceImpl::PeriodToInterval(double seconds, std::string_view field) {
	if (!std::isfinite(seconds) || seconds < 0) {
		std::ostringstream text;
		text << "Invalid main function period " << seconds << " s in " << field
		     << ": a period must be a finite, non-negative number of seconds";
		throw std::runtime_error(text.str());
	}
	return std::chrono::microseconds(std::llround(seconds * 1e9) / 1000);
}

void ECUInstanceImpl::ScheduleBSWs(const Core::Object::ReaderLock&) {
	auto owner = std::dynamic_pointer_cast<Runtime::Component>(shared_from_this());
	auto& com = linkScope->Ensure<ComLinkScope>();
	auto& ipduM = linkScope->Ensure<IpduMLinkScope>();
	auto& soAd = linkScope->Ensure<SoAdLinkScope>();
	auto& tcpIp = linkScope->Ensure<TcpIpLinkScope>();
	auto& frIf = linkScope->Ensure<FrIfLinkScope>();
	const bool comSet = static_cast<bool>(com.Init), ipduMSet = static_cast<bool>(ipduM.Init),
	           soAdSet = static_cast<bool>(soAd.Init), tcpIpSet = static_cast<bool>(tcpIp.Init);
	// Dropping a registration waits for its running calls, and a running main function waits for
	// the ECU mutex this thread holds: the old registrations go once the mutex is released.
	auto old = std::make_shared<std::list<Core::CallbackHandle>>(std::move(registrations));
	registrations.clear();
	linkScope->Defer([old] {});
	auto* scheduler = GetScheduler();
	if (!scheduler)
		return;
	const Message& config = ecuConfig->Configuration();
	auto scope = linkScope;

	auto add = [&](double period, std::string_view field, Runtime::Scheduler::TimingCallback::Handler handler) {
		const auto interval = PeriodToInterval(period, field);
		auto callback = interval.count() == 0 ? scheduler->GetMainCallback(owner)
		                                      : scheduler->GetTimingCallback(interval, owner);
		registrations.push_back(callback.Add(std::move(handler)));
	};
	auto schedule = [&](double period, std::string_view field, Core::Function<void()>& slot) {
		if (!slot)
			return;
		add(period, field, [scope, slot = &slot](Runtime::Scheduler*) {
			LinkScope::Guard guard(*scope);
			(*slot)();
		});
	};

	const auto& timeBase = config.com().comconfig().comtimebase();
	if (comSet) {
		schedule(timeBase.comrxtimebase(), "Com.ComConfig.ComTimeBase.ComRxTimeBase", com.MainFunctionRx);
		schedule(timeBase.comtxtimebase(), "Com.ComConfig.ComTimeBase.ComTxTimeBase", com.MainFunctionTx);
		schedule(timeBase.comgwtimebase(), "Com.ComConfig.ComTimeBase.ComGwTimeBase", com.MainFunctionRouteSignals);
	}
	const auto& ipduMGeneral = config.ipdum().ipdumgeneral();
	if (ipduMSet) {
		schedule(ipduMGeneral.ipdumrxtimebase(), "IpduM.IpduMGeneral.IpduMRxTimeBase", ipduM.MainFunctionRx);
		schedule(ipduMGeneral.ipdumtxtimebase(), "IpduM.IpduMGeneral.IpduMTxTimeBase", ipduM.MainFunctionTx);
	}
	if (soAdSet)
		schedule(config.soad().soadgeneral().soadmainfunctionperiod(), "SoAd.SoAdGeneral.SoAdMainFunctionPeriod",
		         soAd.MainFunction);
	if (tcpIpSet)
		schedule(config.tcpip().tcpipgeneral().tcpipmainfunctionperiod(),
		         "TcpIp.TcpIpGeneral.TcpIpMainFunctionPeriod", tcpIp.MainFunction);

	for (const auto& cluster : config.frif().frifconfig().frifcluster()) {
		const auto index = cluster.frifclstidx();
		if (frIf.MainFunction) {
			auto reference = "#/FrIf/FrIfConfig/FrIfCluster/" + std::to_string(index);
			add(cluster.frifmainfunctionperiod(), "FrIf.FrIfConfig.FrIfCluster.FrIfMainFunctionPeriod",
			    [scope, slot = &frIf.MainFunction, reference](Runtime::Scheduler*) {
				    LinkScope::Guard guard(*scope);
				    (*slot)(reference);
			    });
		}
		frIf.SetState(static_cast<uint32_t>(static_cast<uint8_t>(index)),
		              static_cast<FrIf_StateTransitionType>(FRIF_GOTO_ONLINE));
	}

	for (auto& [i, table] : linkScope->EthInstances())
		if (i < config.eth_size())
			schedule(config.eth(i).ethgeneral().ethmainfunctionperiod(), "Eth.EthGeneral.EthMainFunctionPeriod",
			         table->MainFunction);
	for (auto& [i, table] : linkScope->CanInstances()) {
		if (i >= config.can_size())
			continue;
		const auto& general = config.can(i).cangeneral();
		schedule(general.canmainfunctionbusoffperiod(), "Can.CanGeneral.CanMainFunctionBusoffPeriod",
		         table->MainFunction_BusOff);
		schedule(general.canmainfunctionmodeperiod(), "Can.CanGeneral.CanMainFunctionModePeriod",
		         table->MainFunction_Mode);
		schedule(general.canmainfunctionwakeupperiod(), "Can.CanGeneral.CanMainFunctionWakeupPeriod",
		         table->MainFunction_Wakeup);
		if (general.canmainfunctionrwperiods_size() > 0) {
			const double rw = general.canmainfunctionrwperiods(0).canmainfunctionperiod();
			schedule(rw, "Can.CanGeneral.CanMainFunctionRWPeriods.CanMainFunctionPeriod", table->MainFunction_Read);
			schedule(rw, "Can.CanGeneral.CanMainFunctionRWPeriods.CanMainFunctionPeriod", table->MainFunction_Write);
		}
	}
	for (auto& [i, table] : linkScope->CddInstances())
		schedule(0, "Cdd", table->MainFunction);
}

} // namespace AUTOSAR::Classic
