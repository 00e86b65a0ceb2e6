#include "Core/Application.h"

namespace Core {

Application::~Application() = default;

const std::type_info& Application::GetTypeInfo() const {
	return typeid(Application);
}

const void* Application::GetMostDerived() const {
	return this;
}

const Core::Version& Application::Version() {
	static const Core::Version version = Core::Version::ThisBuild();
	return version;
}

} // namespace Core
