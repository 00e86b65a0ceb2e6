#pragma once

#include "Communication/Architecture.h"
#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/Machine.pb.h"

#include <memory>

namespace Communication {

// The run-time environment of one AUTOSAR Adaptive machine of the topology. It holds, copies
// and saves its configuration (names and its machine design), which nothing here reads; its
// behaviour is its start: it makes sure it has a stack (made on the first start, with the ID
// "Stack", and kept from then on) and lets every service-interface deployment of the
// application register itself with that stack. Changing the configuration never marks the
// application dirty.
//
// The component tree calls ComponentStart on the thread that starts it; the resolver query
// holds the resolver's lock only while it collects, and the deployments are configured after.
class Machine : public Runtime::ModelObject<Machine, Architecture, morvadelle::tarqo::rpc::Communication::Machine> {
public:
	// A new, uninitialised machine with an empty (or a copy of the given) configuration.
	static std::shared_ptr<Machine> New();
	static std::shared_ptr<Machine> New(const Configuration& config);

	Machine() = default;
	explicit Machine(const Configuration& config) : ModelObject(config) {}

	void MarkApplicationDirty() override {}
	// UninitializedException without a living application (no stack is made then); errors of a
	// deployment end the start and pass to the component tree.
	void ComponentStart() override;
	void ComponentStop() override {}
};

inline const Core::Serializer<Machine, Machine::Configuration> machineSerializer{Core::SerializerKeys::Of("Communication::Machine")};

} // namespace Communication
