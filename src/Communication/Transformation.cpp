#include "Communication/Transformation.h"

#include "Core/Application.h"
#include "Core/ReferenceResolution.h"

namespace Communication {

namespace {

class DataTransformationSetImpl final : public DataTransformationSet {
public:
	explicit DataTransformationSetImpl(const Configuration& config) : DataTransformationSet(config) {}

	void AddChild(const std::shared_ptr<Core::ResolverObject>& child) override {
		if (!child)
			return;
		{
			std::lock_guard lock(childrenMutex);
			children.push_back(child);
		}
		LinkChild(child);
	}

private:
	std::mutex childrenMutex;
	std::vector<std::shared_ptr<Core::ResolverObject>> children;
};

// One implementation for both kinds; Base is the kind's interface.
template <typename Base>
class TransformationConfigImpl : public Base {
public:
	TransformationConfigImpl(std::string ownerID, std::weak_ptr<Core::Application> application,
	                         const Config::TransformationSignalProperty& property)
	    : Base(std::move(ownerID), std::move(application), property) {}

	std::shared_ptr<TransformationTechnology> Transform() const override {
		return technology.Get([this] {
			auto app = this->application.lock();
			auto resolver = app ? app->GetResolver() : nullptr;
			if (!resolver)
				throw Core::ResolverObject::UninitializedException();
			return Core::ResolveReference<TransformationTechnology>(*resolver, this->property.transformation());
		});
	}

private:
	Runtime::BuiltOnce<std::shared_ptr<TransformationTechnology>> technology;
};

std::optional<uint64_t> First(const google::protobuf::RepeatedField<uint64_t>& values) {
	if (values.empty())
		return std::nullopt;
	return values.Get(0);
}

class EndToEndConfig final : public TransformationConfigImpl<TransformationTechnologyConfig_EndToEnd> {
public:
	using TransformationConfigImpl::TransformationConfigImpl;

	std::vector<uint16_t> DataIds() const override {
		const auto& ids = Properties().dataid();
		return {ids.begin(), ids.end()}; // each cut to its low 16 bits
	}
	std::optional<uint64_t> DataLength() const override { return First(Properties().datalength()); }
	std::optional<uint64_t> MaxDataLength() const override { return First(Properties().maxdatalength()); }
	std::optional<uint64_t> MinDataLength() const override { return First(Properties().mindatalength()); }
	std::optional<uint64_t> SourceId() const override { return First(Properties().sourceid()); }

private:
	const Config::TransformationSignalProperty::EndToEndSignalProperties& Properties() const { return property.endtoend(); }
};

using SOMEIPConfig = TransformationConfigImpl<TransformationTechnologyConfig_SOMEIP>;

} // namespace

std::shared_ptr<TransformationTechnology> TransformationTechnology::New(const Configuration& config) {
	switch (config.TransformationDescription_case()) {
	case Configuration::kEndToEnd:
		return std::make_shared<TransformationTechnology_EndToEnd>(config);
	case Configuration::kSOMEIP:
		return std::make_shared<TransformationTechnology_SOMEIP>(config);
	default:
		return std::make_shared<TransformationTechnology>(config);
	}
}

std::shared_ptr<DataTransformation> DataTransformation::New(const Configuration& config) {
	return std::make_shared<DataTransformation>(config);
}

std::shared_ptr<DataTransformationSet> DataTransformationSet::New(const Configuration& config) {
	return std::make_shared<DataTransformationSetImpl>(config);
}

std::shared_ptr<TransformationTechnologyConfig> TransformationTechnologyConfig::New(
    std::string ownerID, std::weak_ptr<Core::Application> application,
    const Config::TransformationSignalProperty& property) {
	switch (property.Type_case()) {
	case Config::TransformationSignalProperty::kEndToEnd:
		return std::make_shared<EndToEndConfig>(std::move(ownerID), std::move(application), property);
	case Config::TransformationSignalProperty::kSOMEIP:
		return std::make_shared<SOMEIPConfig>(std::move(ownerID), std::move(application), property);
	default:
		return nullptr;
	}
}

std::shared_ptr<TransformationTechnologyConfig> FirstTransformationConfig(
    const std::string& ownerID, const std::weak_ptr<Core::Application>& application,
    const google::protobuf::RepeatedPtrField<Config::TransformationSignalProperty>& properties) {
	for (const auto& property : properties)
		if (auto config = TransformationTechnologyConfig::New(ownerID, application, property))
			return config;
	return nullptr;
}

} // namespace Communication
