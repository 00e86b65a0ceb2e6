#pragma once
// The configuration (and, where there is one, state) block of a bus object's interface class:
// the mutation callback, a recursive mutex and the message by value, for each of the two. The
// interface classes of every bus (CANChannel, CANCluster, CANConnector and their Ethernet,
// FlexRay and LIN siblings) are made of it; the bus templates reach the messages through it.

#include "Core/Callback.h"
#include "Core/MessagePtr.h"
#include "Core/Object.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>

namespace Communication {

// Base is the bus interface (Channel, Cluster, Connector), Interface the bus's public class
// (reported by GetTypeInfo), Configuration and State its messages; State void for objects
// without run-time state. A writer lock fires its mutation callback once, after the outermost
// hold of the mutex on the writing thread ends.
template <typename Base, typename Interface, typename Configuration, typename State = void>
class BusObject : public Base {
public:
	using ConfigurationMessage = Configuration;
	using StateMessage = State;

	const std::type_info& GetTypeInfo() const override { return typeid(Interface); }
	const void* GetMostDerived() const override { return static_cast<const Interface*>(this); }

	Core::MessagePtr CloneConfiguration() const override { return std::make_unique<Configuration>(configuration); }
	Core::Callback<void()>& OnConfigurationMutation() override { return onConfigurationMutation; }
	Core::Object::ReaderLock LockConfigurationRead() const override {
		return Core::Object::ReaderLock(configurationMutex);
	}
	Core::Object::WriterLock LockConfigurationWrite() override {
		return Core::Object::WriterLock(configurationMutex, &onConfigurationMutation);
	}
	Core::SerializeResult Serialize() const override {
		auto lock = LockConfigurationRead();
		return CloneConfiguration();
	}

	// A copy of the configuration taken under its lock.
	Configuration CopyConfiguration() const {
		auto lock = LockConfigurationRead();
		return configuration;
	}
	// Read access for holders of the configuration lock.
	const Configuration& GetConfiguration(const Core::Object::ReaderLock&) const { return configuration; }
	const Configuration& GetConfiguration(const Core::Object::WriterLock&) const { return configuration; }

	Core::MessagePtr CloneState() const override {
		if constexpr (std::is_void_v<State>)
			return Base::CloneState();
		else
			return std::make_unique<State>(state);
	}
	Core::Callback<void()>& OnStateMutation() override {
		if constexpr (std::is_void_v<State>)
			return Base::OnStateMutation();
		else
			return onStateMutation;
	}
	Core::Object::ReaderLock LockStateRead() const override {
		if constexpr (std::is_void_v<State>)
			return Base::LockStateRead();
		else
			return Core::Object::ReaderLock(stateMutex);
	}
	Core::Object::WriterLock LockStateWrite() override {
		if constexpr (std::is_void_v<State>)
			return Base::LockStateWrite();
		else
			return Core::Object::WriterLock(stateMutex, &onStateMutation);
	}
	// A copy of the state taken under its lock.
	auto CopyState() const
	    requires(!std::is_void_v<State>)
	{
		auto lock = LockStateRead();
		return state;
	}

protected:
	BusObject() = default;
	explicit BusObject(const Configuration& config) {
		auto lock = LockConfigurationWrite();
		configuration.CopyFrom(config);
	}

	struct NoState {};
	using StateStorage = std::conditional_t<std::is_void_v<State>, NoState, State>;

	Core::Callback<void()> onConfigurationMutation;
	mutable std::recursive_mutex configurationMutex;
	Configuration configuration;
	Core::Callback<void()> onStateMutation;
	mutable std::recursive_mutex stateMutex;
	StateStorage state;
};

} // namespace Communication
