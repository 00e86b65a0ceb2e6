#pragma once

#include "Core/Callback.h"
#include "Core/Task.h"
#include "Runtime/Component.h"
#include "morvadelle/tarqo/rpc/Frames/Source.pb.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace Frames {

class Driver;
class NetworkEvent;
class SourceIdentifier;

// A frame source (a device, a host interface, a replayed capture): a component that delivers
// network events on OnNetworkEvent and owns one driver per network. Every source keeps its
// state message (the Frames schema's Source) under one recursive state lock, stateMutex; the
// operations that all sources implement alike (CloneState, LockStateRead/Write, Serialize,
// DisplayName, ReportedVersions) come with the sources (Part 24.213).
class Source : public Runtime::Component {
public:
	// The values of the state message's EState.
	enum class State : int {
		Uninitialized = 0,
		NotReady = 1,
		Ready = 2,
		Opening = 3,
		Open = 4,
		Online = 5,
		Closing = 6,
		Disconnected = 7,
	};
	using StateMessage = morvadelle::tarqo::rpc::Frames::Source;
	using NetworkEventCallback = Core::Callback<void(const std::shared_ptr<NetworkEvent>&)>;

	const std::type_info& GetTypeInfo() const override { return typeid(Source); }
	const void* GetMostDerived() const override { return this; }

	Core::Callback<void()>& OnStateMutation() override { return onStateMutation; }
	// Raised with every network event the source delivers.
	NetworkEventCallback& OnNetworkEvent() noexcept { return onNetworkEvent; }

	// Each a new task that performs the step when run and holds the source weakly.
	virtual std::shared_ptr<Core::Task<void>> Open() = 0;
	virtual std::shared_ptr<Core::Task<void>> Start() = 0;
	virtual std::shared_ptr<Core::Task<void>> Stop() = 0;
	virtual std::shared_ptr<Core::Task<void>> Close() = 0;
	// The source's identifier; may be empty.
	virtual std::shared_ptr<SourceIdentifier> Identifier() const = 0;
	virtual std::string Description() const = 0;
	virtual State SourceState() const = 0;
	virtual std::string UniqueIdentifierString() const = 0;
	virtual std::string TypeString() const = 0;
	// TypeString, a blank, UniqueIdentifierString.
	virtual std::string DisplayName() const = 0;
	// A copy of the list of the source's drivers.
	virtual std::vector<std::shared_ptr<Driver>> AvailableDrivers() const = 0;
	virtual std::map<std::string, std::string> ReportedVersions() const = 0;

protected:
	// Guards `state`; recursive, so a state-mutation handler may read the state again.
	mutable std::recursive_mutex stateMutex;
	StateMessage state;

private:
	Core::Callback<void()> onStateMutation;
	NetworkEventCallback onNetworkEvent;
};

} // namespace Frames
