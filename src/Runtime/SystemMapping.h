#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "morvadelle/tarqo/rpc/Runtime/System.pb.h"

#include <memory>
#include <string_view>
#include <variant>
#include <vector>

namespace Runtime {

class Trigger;
class VariableDataPrototype;

// One entry of a system mapping: a system signal (by reference) and what it carries.
class DataMapping {
public:
	using TargetValue = std::variant<std::monostate, std::shared_ptr<VariableDataPrototype>, std::shared_ptr<Trigger>>;

	virtual ~DataMapping() = default;

	// Whether ref is, byte for byte, the entry's system-signal reference (empty for a signal
	// group mapping or an entry without a kind).
	virtual bool IsSystemSignalMatch(std::string_view ref) const = 0;
	// The entry's system-signal reference text (empty where it names none).
	virtual std::string_view SystemSignalRef() const { return {}; }
	// The variable data prototype or trigger the entry's target reference names, kept once
	// found; nothing for an empty reference or one that finds neither.
	virtual TargetValue Target() const = 0;
};

// Ties the data of the software side of a system to the system signals that carry it.
class SystemMapping : public ModelObject<SystemMapping, Core::ResolverObject, Config::SystemMapping> {
public:
	using Mappings = std::vector<std::shared_ptr<DataMapping>>;

	static std::shared_ptr<SystemMapping> New(const Configuration& config);
	// Every live, initialised system mapping of the application, in the order of
	// initialisation: a signal finds its mappings without a walk over every resolver object.
	static std::vector<std::shared_ptr<SystemMapping>> InitializedOf(const Core::Application* application);
	// The data mapping that maps the system signal of reference text ref in the application: of
	// the initialised mappings naming it, the last one initialised, and in it the first entry.
	// Answered from a per-application index, built again after mappings come or go.
	static std::shared_ptr<DataMapping> FindDataMapping(const Core::Application* application, std::string_view ref);

	// One data mapping per entry, in configuration order, built by the first call; requires an
	// initialised object.
	virtual const Mappings& DataMappings() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<SystemMapping, Config::SystemMapping> systemMappingSerializer{
    Core::SerializerKeys::Of("Runtime::SystemMapping")};

} // namespace Runtime
