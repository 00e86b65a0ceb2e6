#include "Communication/MachineDesign.h"

#include "Communication/Connector.h"
#include "Core/ObjectLevels.h"

namespace Communication {

std::shared_ptr<MachineDesign> MachineDesign::New(const Configuration& config) {
	return std::shared_ptr<MachineDesign>(new MachineDesign(config));
}

void MachineDesign::ConfigureStack(const std::shared_ptr<Stack>&) {}

std::vector<std::shared_ptr<Connector>> MachineDesign::Connectors() const {
	auto children = Children();
	std::vector<std::shared_ptr<Connector>> out;
	out.reserve(children.size());
	for (auto& child : children)
		if (child->IsObjectLevel(Core::ObjectLevel::CommunicationConnector))
			out.push_back(std::static_pointer_cast<Connector>(std::move(child)));
	return out;
}

} // namespace Communication
