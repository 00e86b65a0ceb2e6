#pragma once

#include "Communication/SourceHandle.h"
#include "Core/Callback.h"
#include "morvadelle/tarqo/rpc/Communication/SourceHandle.pb.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Core {
class ModuleManager;
}
namespace Frames {
class Module;
}

namespace Communication {

class Controller;
class Module;

// The source handle. Its state message mirrors the held source's: a handler on the source's
// OnStateMutation (holding the handle weakly, one registration per held source) copies the
// source's state in; the handle sets NotReady and Disconnected itself.
//
// Locks, in this order: the configuration lock, the operation lock (serialises everything that
// looks at or changes the source; the open and reset tasks hold it for their whole run), the
// state lock, the source's own state lock. All three are recursive. OnStateMutation and
// OnConfigurationMutation fire after the outermost release of their lock, on the changing
// thread; the NotReady reason is stored before. Any thread may call any operation.
class SourceHandleImpl final : public SourceHandle, public Core::CallbackOwner {
public:
	using StateMessage = morvadelle::tarqo::rpc::Communication::SourceHandleState;

	explicit SourceHandleImpl(const Configuration& config);
	~SourceHandleImpl() override;

	const std::type_info& GetTypeInfo() const override { return typeid(SourceHandle); }
	const void* GetMostDerived() const override { return static_cast<const SourceHandle*>(this); }

	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid = std::nullopt,
	                const Core::Serialization::CreationParameters& params =
	                    Core::Serialization::CreationParameters::Default()) override;
	Core::MessagePtr CloneState() const override;
	Core::Callback<void()>& OnStateMutation() override { return onStateMutation; }
	ReaderLock LockStateRead() const override { return ReaderLock(stateMutex); }
	WriterLock LockStateWrite() override { return WriterLock(stateMutex, &onStateMutation); }
	Core::MessagePtr CloneConfiguration() const override;
	Core::Callback<void()>& OnConfigurationMutation() override { return onConfigurationMutation; }
	ReaderLock LockConfigurationRead() const override { return ReaderLock(configurationMutex); }
	WriterLock LockConfigurationWrite() override { return WriterLock(configurationMutex, &onConfigurationMutation); }
	SerializeResult Serialize() const override { return CloneConfiguration(); }

	Frames::Source::State SourceState() const override;
	NotReadyReason GetNotReadyReason() const override { return reason.load(std::memory_order_acquire); }
	std::shared_ptr<Frames::Source> Source() const override;
	std::shared_ptr<Core::ResolverCollection> Discovery() const override;
	std::shared_ptr<Core::ResolverCollection> Controllers() const override;
	void AddDiscovery(const std::shared_ptr<Core::ResolverObject>& obj) override;
	std::shared_ptr<Frames::Driver> GetDriverFromDescription(const std::string& description) override;
	bool SearchFor() override;
	std::shared_ptr<Core::Task<void>> Open() override;
	void SetupDiscoveryClusters(const ForEachCluster& forEachCluster) override;
	std::shared_ptr<Core::Task<void>> Start() override;
	std::shared_ptr<Core::Task<void>> Stop() override;
	std::shared_ptr<Core::Task<void>> Close() override;
	std::shared_ptr<Core::Task<void>> ResetSource() override;

	// Replaces the state message (Python UpdateState); the not-ready reason stays.
	void UpdateState(const StateMessage& state);
	// Sets the state and its reason; std::logic_error for NotReady without a reason.
	void SetState(Frames::Source::State state, NotReadyReason reason);
	// The controllers made by the last open.
	std::vector<std::shared_ptr<Controller>> CreatedControllers() const;

private:
	void RequireState(std::initializer_list<Frames::Source::State> acceptable) const;
	void Mirror(const std::shared_ptr<Frames::Source>& source);
	std::shared_ptr<Module> CommunicationModule() const;
	std::shared_ptr<Frames::Source> HeldSource() const;
	// The work of the open task; returns the connectors to refresh once the lock is released.
	void OpenLocked(Core::TaskInterface* task, std::vector<std::shared_ptr<Core::Object>>& refresh);
	void CreateControllers(const std::shared_ptr<Frames::Driver>& driver, const std::shared_ptr<Module>& module);
	std::shared_ptr<Controller> AddController(const std::shared_ptr<Controller>& controller, const std::string& text,
	                                          unsigned position, const std::shared_ptr<Module>& module);
	void RemoveController(const std::shared_ptr<Controller>& controller, const std::shared_ptr<Module>& module);
	// A task that runs work on this handle while the handle lives, and else does nothing.
	std::shared_ptr<Core::Task<void>> GuardedTask(void (*work)(SourceHandleImpl&, Core::TaskInterface*));
	std::shared_ptr<Core::Task<void>> SourceTask(std::initializer_list<Frames::Source::State> acceptable,
	                                             std::shared_ptr<Core::Task<void>> (Frames::Source::*make)());

	Core::Callback<void()> onConfigurationMutation;
	mutable std::recursive_mutex configurationMutex;
	Configuration configuration;
	Core::Callback<void()> onStateMutation;
	mutable std::recursive_mutex stateMutex;
	StateMessage state;
	Core::Application* app = nullptr;
	std::weak_ptr<Module> communication;
	std::weak_ptr<Frames::Module> frames;
	mutable std::recursive_mutex operationMutex;
	std::atomic<NotReadyReason> reason{NotReadyReason::NotApplicable};
	std::shared_ptr<Frames::Source> source;
	Core::CallbackHandle sourceRegistration;
	std::vector<std::shared_ptr<Core::ResolverObject>> discoveryList;
	bool discoverySetUp = false;
	std::shared_ptr<Core::ResolverCollection> discovery;
	std::shared_ptr<Core::ResolverCollection> controllers;
	std::vector<std::shared_ptr<Controller>> createdControllers;
};

} // namespace Communication
