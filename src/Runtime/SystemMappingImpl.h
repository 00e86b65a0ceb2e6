#pragma once

#include "Runtime/SystemMapping.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Core {
class Application;
}

namespace Runtime {

class DataMappingImpl : public DataMapping {
public:
	// The entry's two reference texts are copied; the application is held weakly.
	DataMappingImpl(std::weak_ptr<Core::Application> application, const Config::DataMapping& entry);

	bool IsSystemSignalMatch(std::string_view ref) const override { return ref == systemSignalRef; }
	std::string_view SystemSignalRef() const override { return systemSignalRef; }
	TargetValue Target() const override;

private:
	std::weak_ptr<Core::Application> application;
	std::string systemSignalRef;
	std::string targetRef;
	mutable std::mutex targetMutex;
	mutable TargetValue target;
	// A failure is logged once; the lookup is tried again on later calls.
	mutable bool failureLogged = false;
};

class SystemMappingImpl : public SystemMapping {
public:
	explicit SystemMappingImpl(const Configuration& config) : SystemMapping(config) {}
	~SystemMappingImpl() override;

	// Also enters the mapping in the list of initialised mappings.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                const Core::Serialization::CreationParameters& params) override;

	const Mappings& DataMappings() const override;

private:
	BuiltOnce<Mappings> mappings;
};

} // namespace Runtime
