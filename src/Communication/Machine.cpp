#include "Communication/Machine.h"

#include "Communication/ServiceInterfaceDeployment.h"
#include "Communication/Stack.h"
#include "Core/Application.h"
#include "Core/Resolver.h"

namespace Communication {

std::shared_ptr<Machine> Machine::New() { return std::make_shared<Machine>(); }

std::shared_ptr<Machine> Machine::New(const Configuration& config) { return std::make_shared<Machine>(config); }

void Machine::ComponentStart() {
	// Checked before anything is made, so a failed start leaves no half-built stack behind.
	auto app = LockApplication();
	auto stack = Stack();
	if (!stack) {
		stack = Stack::New();
		stack->Initialize(app.get(), "Stack", std::nullopt, Core::Serialization::CreationParameters::Default());
		auto none = ExchangeStack(stack);
		AddComponent(stack);
	}
	// The AUTOSAR Adaptive processor that decodes the deployments' payloads joins the stack here
	// once that processor exists; until then the deployments find none and say so.
	auto resolver = RequireResolver();
	std::vector<std::shared_ptr<ServiceInterfaceDeployment>> deployments;
	for (auto& object : resolver->Query("*"))
		if (auto deployment = std::dynamic_pointer_cast<ServiceInterfaceDeployment>(object))
			deployments.push_back(std::move(deployment));
	for (auto& deployment : deployments)
		deployment->ConfigureStack(stack);
}

} // namespace Communication
