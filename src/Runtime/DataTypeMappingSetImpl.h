#pragma once

#include "Runtime/DataTypeMappingSet.h"
#include "Runtime/ImplementableDataType.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Runtime {

class DataTypeMappingImpl : public DataTypeMapping {
public:
	// The two reference texts are copied; the application is held weakly.
	DataTypeMappingImpl(std::weak_ptr<Core::Application> application, const Config::DataTypeMap& entry);

	std::shared_ptr<ImplementableDataType> ApplicationDataType() const override;
	std::shared_ptr<Runtime::ImplementationDataType> ImplementationDataType() const override;

private:
	// The one object of class T the text designates, kept once found; a lookup that found
	// nothing is repeated only after the data types changed.
	template <typename T>
	struct Side {
		std::string ref;
		DataTypeWalk::Remembered<T> found;
	};
	template <typename T>
	std::shared_ptr<T> Resolve(const Side<T>& side) const;

	std::weak_ptr<Core::Application> application;
	Side<ImplementableDataType> applicationSide;
	Side<Runtime::ImplementationDataType> implementationSide;
};

class DataTypeMappingSetImpl : public DataTypeMappingSet {
public:
	explicit DataTypeMappingSetImpl(const Configuration& config) : DataTypeMappingSet(config) {}
	~DataTypeMappingSetImpl() override;

	// Also enters the set in its application's list of mapping sets.
	void Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
	                const Core::Serialization::CreationParameters& params) override;

	const Mappings& DataTypeMappings() const override;

private:
	BuiltOnce<Mappings> mappings;
};

} // namespace Runtime
