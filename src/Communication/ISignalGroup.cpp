#include "Communication/ISignalGroup.h"

#include "Communication/ISignal.h"
#include "Communication/Transformation.h"
#include "Core/Application.h"
#include "Core/ReferenceResolution.h"
#include "Runtime/SystemSignalGroup.h"

namespace Communication {

namespace {

class ISignalGroupImpl final : public ISignalGroup {
public:
	explicit ISignalGroupImpl(const Configuration& config) : ISignalGroup(config) {}

	UpdateMethods UpdateMethod() const override { return UpdateMethods::AsynchronouslyUpdated; }
	ReadFunctionType ReadFunction() const override { throw std::runtime_error("Read function not supported"); }

	std::string LongName() const override {
		auto text = InPreferredLanguage([](const Configuration& c) { return c.longname(); });
		if (text.empty())
			if (auto system = SystemSignalGroup())
				return system->LongName();
		return text;
	}
	std::string Description() const override {
		auto text = InPreferredLanguage([](const Configuration& c) { return c.description(); });
		if (text.empty())
			if (auto system = SystemSignalGroup())
				return system->Description();
		return text;
	}

	std::shared_ptr<Runtime::SystemSignalGroup> SystemSignalGroup() const override {
		return systemGroup.Get([this]() -> std::shared_ptr<Runtime::SystemSignalGroup> {
			auto reference = ReadConfiguration([](const Configuration& c) { return c.systemsignalgroup(); });
			try {
				return Core::ResolveReference<Runtime::SystemSignalGroup>(*RequireResolver(), reference);
			} catch (const Core::Resolver::Exception&) {
			} catch (const Core::URI::InvalidURIException&) {
			} catch (const std::bad_cast&) {
			}
			return nullptr;
		});
	}

	std::vector<std::shared_ptr<ISignal>> ISignals() const override {
		return members.Get([this] {
			auto references = ReadConfiguration([](const Configuration& c) { return c.isignals(); });
			return Core::ResolveReferences<ISignal>(*RequireResolver(), references, false, false);
		});
	}

	std::shared_ptr<TransformationTechnologyConfig> TransformationConfig() const override {
		return transformation.Get([this] {
			auto properties = ReadConfiguration([](const Configuration& c) { return c.transformationproperties(); });
			std::weak_ptr<Core::Application> application;
			try {
				application = LockApplication();
			} catch (const Core::ResolverObject::UninitializedException&) {
			}
			return FirstTransformationConfig(ID(), application, properties);
		});
	}

	Runtime::Point::Consuming<ISignalGroupPoint> NewPoint(Runtime::Point::Direction direction,
	                                                      const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                                      bool valid) override {
		std::shared_ptr<Runtime::Traceable> self = std::static_pointer_cast<ISignalGroup>(shared_from_this());
		return ISignalGroupPoint::New(direction, self, upstreamPoints, valid);
	}

private:
	Runtime::BuiltOnce<std::shared_ptr<Runtime::SystemSignalGroup>> systemGroup;
	Runtime::BuiltOnce<std::vector<std::shared_ptr<ISignal>>> members;
	Runtime::BuiltOnce<std::shared_ptr<TransformationTechnologyConfig>> transformation;
};

} // namespace

std::shared_ptr<ISignalGroup> ISignalGroup::New(const Configuration& config) {
	return std::make_shared<ISignalGroupImpl>(config);
}

} // namespace Communication
