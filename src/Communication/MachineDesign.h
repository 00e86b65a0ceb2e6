#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/Machine.pb.h"

#include <memory>
#include <vector>

namespace Communication {

class Connector;
class Stack;

// The design that machines refer to. It holds its configuration (whose connector entries it
// does not read) and lists the connector objects linked below it. Any thread may call it;
// Connectors reads a snapshot of the links.
class MachineDesign
    : public Runtime::ModelObject<MachineDesign, Core::ResolverObject, morvadelle::tarqo::rpc::Communication::MachineDesign> {
public:
	static std::shared_ptr<MachineDesign> New(const Configuration& config);

	// Does nothing.
	virtual void ConfigureStack(const std::shared_ptr<Stack>& stack);
	// The linked children that are connectors (of any bus), in the child set's order.
	virtual std::vector<std::shared_ptr<Connector>> Connectors() const;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<MachineDesign, MachineDesign::Configuration> machineDesignSerializer{
    Core::SerializerKeys::Of("Communication::MachineDesign")};

} // namespace Communication
