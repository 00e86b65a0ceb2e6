#include "Communication/ISignal.h"

#include "Communication/Transformation.h"
#include "Core/Application.h"
#include "Core/ReferenceResolution.h"
#include "Runtime/CompuMethod.h"
#include "Runtime/DataDefinition.h"
#include "Runtime/SystemSignal.h"

#include <mutex>
#include <optional>

namespace Communication {

namespace {

// The compu method behind the definition; a reference that names nothing counts as none and is
// reported through missed.
std::shared_ptr<Runtime::CompuMethod> CompuMethodOf(const std::shared_ptr<Runtime::DataDefinition>& definition,
                                                    bool& missed) {
	if (!definition)
		return nullptr;
	try {
		return definition->CompuMethod();
	} catch (const Core::Resolver::ObjectNotFoundException&) {
		missed = true;
		return nullptr;
	}
}

class ISignalImpl final : public ISignal {
public:
	explicit ISignalImpl(const Configuration& config) : ISignal(config) {}

	// With a Definition, creates the data definition, links it as a child and initialises it as
	// the signal's ID followed by "DataDefinition". Both take the resolver's lock, so they run
	// after the configuration lock is released.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                const Core::Serialization::CreationParameters& params) override {
		ISignal::Initialize(app, id, std::move(uuid), params);
		auto config = ReadConfiguration([](const Configuration& c) -> std::optional<Runtime::Config::DataDefinition> {
			if (!c.has_definition())
				return std::nullopt;
			return c.definition();
		});
		if (!config)
			return;
		auto created = Runtime::DataDefinition::New(*config);
		{
			std::lock_guard lock(definitionMutex);
			definition = created;
		}
		LinkChild(created);
		created->Initialize(app, ID() + "DataDefinition", std::nullopt, params);
	}

	UpdateMethods UpdateMethod() const override { return UpdateMethods::AsynchronouslyUpdated; }
	ReadFunctionType ReadFunction() const override { throw std::runtime_error("Read function not supported"); }

	std::string LongName() const override {
		auto text = InPreferredLanguage([](const Configuration& c) { return c.longname(); });
		if (text.empty())
			if (auto system = SystemSignal())
				return system->LongName();
		return text;
	}
	std::string Description() const override {
		auto text = InPreferredLanguage([](const Configuration& c) { return c.description(); });
		if (text.empty())
			if (auto system = SystemSignal())
				return system->Description();
		return text;
	}

	std::shared_ptr<Runtime::DataDefinition> Definition() const override {
		std::lock_guard lock(definitionMutex);
		return definition;
	}

	std::shared_ptr<Runtime::SystemSignal> SystemSignal() const override {
		return systemSignal.Get([this]() -> std::shared_ptr<Runtime::SystemSignal> {
			auto reference = SystemSignalReference();
			if (!reference)
				return nullptr;
			return Core::ResolveReference<Runtime::SystemSignal>(*RequireResolver(), *reference);
		});
	}

	std::shared_ptr<Runtime::CompuMethod> CompuMethod() const override {
		if (compuMethodFilled.load(std::memory_order_acquire))
			return compuMethod;
		std::lock_guard lock(compuMethodMutex);
		if (compuMethodFilled.load(std::memory_order_relaxed))
			return compuMethod;
		bool missed = false;
		std::shared_ptr<Runtime::CompuMethod> found;
		try {
			if (auto system = SystemSignal())
				found = CompuMethodOf(system->Definition(), missed);
		} catch (const Core::Resolver::ObjectNotFoundException&) {
			missed = true;
		}
		if (!found)
			found = CompuMethodOf(Definition(), missed);
		// A reference that named nothing may name something later: only a found or a
		// definitely absent compu method is kept.
		if (found || !missed) {
			compuMethod = found;
			compuMethodFilled.store(true, std::memory_order_release);
		}
		return found;
	}

	TargetValue TargetDataType() const override {
		return target.Get([this]() -> TargetValue {
			auto reference = SystemSignalReference();
			if (!reference)
				return {};
			auto data = Runtime::SystemMapping::FindDataMapping(LockApplication().get(), reference->ref());
			return data ? data->Target() : TargetValue{};
		});
	}

	std::shared_ptr<TransformationTechnologyConfig> TransformationConfig() const override {
		return transformation.Get([this] {
			auto properties = ReadConfiguration([](const Configuration& c) { return c.transformationproperties(); });
			return FirstTransformationConfig(ID(), WeakApplication(), properties);
		});
	}

	Runtime::Point::Consuming<ISignalPoint> NewPoint(Runtime::Point::Direction direction,
	                                                 const std::vector<std::shared_ptr<Runtime::Point>>& upstreamPoints,
	                                                 const std::optional<Runtime::Value>& physicalValue,
	                                                 const std::shared_ptr<Runtime::Unit>& unit,
	                                                 const std::optional<Runtime::Value>& internalValue,
	                                                 bool valid) override {
		std::shared_ptr<Runtime::Traceable> self = std::static_pointer_cast<ISignal>(shared_from_this());
		return ISignalPoint::New(direction, self, upstreamPoints, physicalValue, unit, internalValue, valid);
	}

private:
	std::optional<Runtime::Config::SystemSignalRef> SystemSignalReference() const {
		return ReadConfiguration([](const Configuration& c) -> std::optional<Runtime::Config::SystemSignalRef> {
			if (!c.has_systemsignal())
				return std::nullopt;
			return c.systemsignal();
		});
	}
	std::weak_ptr<Core::Application> WeakApplication() const {
		try {
			return LockApplication();
		} catch (const Core::ResolverObject::UninitializedException&) {
			return {};
		}
	}

	mutable std::mutex definitionMutex;
	std::shared_ptr<Runtime::DataDefinition> definition;
	Runtime::BuiltOnce<std::shared_ptr<Runtime::SystemSignal>> systemSignal;
	Runtime::BuiltOnce<TargetValue> target;
	Runtime::BuiltOnce<std::shared_ptr<TransformationTechnologyConfig>> transformation;
	mutable std::mutex compuMethodMutex;
	mutable std::atomic<bool> compuMethodFilled{false};
	mutable std::shared_ptr<Runtime::CompuMethod> compuMethod;
};

} // namespace

std::shared_ptr<ISignal> ISignal::New(const Configuration& config) {
	return std::make_shared<ISignalImpl>(config);
}

} // namespace Communication
