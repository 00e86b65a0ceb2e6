#pragma once
// The transformer model: transformation technologies (end-to-end protection, SOME/IP
// serialisation or a plain description), the data transformations that chain them, the sets
// that hold both, and the per-signal view of one transformation (TransformationTechnologyConfig).

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Communication/Transformation.pb.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Core {
class Application;
}

namespace Communication {

namespace Config = morvadelle::tarqo::rpc::Communication;

// One transformer of the communication model. New picks the kind from the description: the
// end-to-end kind, the SOME/IP kind, or this plain kind without a description. The
// configuration never changes after construction; any thread may read it under its lock.
class TransformationTechnology
    : public Runtime::ModelObject<TransformationTechnology, Core::ResolverObject, Config::Transformation> {
public:
	static std::shared_ptr<TransformationTechnology> New(const Configuration& config);

	TransformationTechnology() = default;
	explicit TransformationTechnology(const Configuration& config) : ModelObject(config) {}
};

// Marks the end-to-end kind.
class TransformationTechnology_EndToEnd : public TransformationTechnology {
public:
	using TransformationTechnology::TransformationTechnology;
};

// Marks the SOME/IP kind.
class TransformationTechnology_SOMEIP : public TransformationTechnology {
public:
	using TransformationTechnology::TransformationTechnology;
};

// One transformer chain: the kind, the flag and the ordered references to technologies, held
// and served back, never resolved here.
class DataTransformation : public Runtime::ModelObject<DataTransformation, Core::ResolverObject, Config::DataTransformation> {
public:
	static std::shared_ptr<DataTransformation> New(const Configuration& config);

	DataTransformation() = default;
	explicit DataTransformation(const Configuration& config) : ModelObject(config) {}
};

// The package-level container of data transformations and technologies. The importer fills it
// from one thread while it builds the set (AddChild); the set owns what it was given.
class DataTransformationSet
    : public Runtime::ModelObject<DataTransformationSet, Core::ResolverObject, Config::DataTransformationSet> {
public:
	static std::shared_ptr<DataTransformationSet> New(const Configuration& config);

	// Keeps the child and links it below the set; an empty child does nothing.
	virtual void AddChild(const std::shared_ptr<Core::ResolverObject>& child) = 0;

protected:
	using ModelObject::ModelObject;
};

// The view one signal or signal group has of one of its transformation properties. It copies
// the property and holds the owner's application weakly, so it stays valid after the owner or
// its configuration is gone. Transform resolves the technology once, under a lock of its own;
// any thread may call every operation.
class TransformationTechnologyConfig {
public:
	// The end-to-end or SOME/IP kind the property selects; null for neither.
	static std::shared_ptr<TransformationTechnologyConfig> New(std::string ownerID,
	                                                           std::weak_ptr<Core::Application> application,
	                                                           const Config::TransformationSignalProperty& property);

	virtual ~TransformationTechnologyConfig() = default;

	// The ID of the signal or group that made the configuration.
	const std::string& ID() const { return ownerID; }
	const Config::TransformationSignalProperty& Property() const { return property; }

	// The one technology the property's Transformation reference names, kept once found. The
	// resolver's not-found and several-match errors, std::bad_cast for other objects, the URI's
	// error; UninitializedException when the application is gone.
	virtual std::shared_ptr<TransformationTechnology> Transform() const = 0;

protected:
	TransformationTechnologyConfig(std::string ownerID, std::weak_ptr<Core::Application> application,
	                               const Config::TransformationSignalProperty& property)
	    : ownerID(std::move(ownerID)), application(std::move(application)), property(property) {}

	const std::string ownerID;
	const std::weak_ptr<Core::Application> application;
	const Config::TransformationSignalProperty property;
};

// The end-to-end view: the signal-specific end-to-end parameters, absent when not configured.
class TransformationTechnologyConfig_EndToEnd : public TransformationTechnologyConfig {
public:
	// Every DataId, cut to its low 16 bits.
	virtual std::vector<uint16_t> DataIds() const = 0;
	virtual std::optional<uint64_t> DataLength() const = 0;
	virtual std::optional<uint64_t> MaxDataLength() const = 0;
	virtual std::optional<uint64_t> MinDataLength() const = 0;
	virtual std::optional<uint64_t> SourceId() const = 0;

protected:
	using TransformationTechnologyConfig::TransformationTechnologyConfig;
};

// The SOME/IP view: nothing beyond the base.
class TransformationTechnologyConfig_SOMEIP : public TransformationTechnologyConfig {
protected:
	using TransformationTechnologyConfig::TransformationTechnologyConfig;
};

// The first property (in order) that yields a configuration, or null; shared by the signal and
// the signal group.
std::shared_ptr<TransformationTechnologyConfig> FirstTransformationConfig(
    const std::string& ownerID, const std::weak_ptr<Core::Application>& application,
    const google::protobuf::RepeatedPtrField<Config::TransformationSignalProperty>& properties);

inline const Core::Serializer<TransformationTechnology, Config::Transformation> transformationTechnologySerializer{
    Core::SerializerKeys::Of("Communication::TransformationTechnology")};
inline const Core::Serializer<DataTransformation, Config::DataTransformation> dataTransformationSerializer{
    Core::SerializerKeys::Of("Communication::DataTransformation")};
inline const Core::Serializer<DataTransformationSet, Config::DataTransformationSet> dataTransformationSetSerializer{
    Core::SerializerKeys::Of("Communication::DataTransformationSet")};

} // namespace Communication
