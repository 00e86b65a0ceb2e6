#pragma once

#include "Core/Serializer.h"
#include "Runtime/ModelObject.h"
#include "Runtime/Traceable.h"
#include "morvadelle/tarqo/rpc/Runtime/SystemSignal.pb.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Runtime {

class SystemSignal;

// A set of related system signals, held as references: the group never owns its signals.
class SystemSignalGroup : public ModelObject<SystemSignalGroup, Traceable, Config::SystemSignalGroup> {
public:
	static std::shared_ptr<SystemSignalGroup> New();
	static std::shared_ptr<SystemSignalGroup> New(const Configuration& config);
	// A group with the description (without a language) and no members.
	static std::shared_ptr<SystemSignalGroup> New(std::string_view description);

	UpdateMethods UpdateMethod() const override { return UpdateMethods::AsynchronouslyUpdated; }
	// Throws "Read function not supported".
	ReadFunctionType ReadFunction() const override;
	// In the application's preferred language; requires an initialised object.
	std::string LongName() const override;
	std::string Description() const override;

	// The member signals, resolved now, in the order of their references. A reference that
	// finds no signal, or several, is left out with a warning under "Resolver"; one that finds
	// only other objects fails with std::bad_cast, and malformed text with the URI's error.
	virtual std::vector<std::shared_ptr<SystemSignal>> Signals() const = 0;

protected:
	using ModelObject::ModelObject;
};

inline const Core::Serializer<SystemSignalGroup, Config::SystemSignalGroup> systemSignalGroupSerializer{
    Core::SerializerKeys::Of("Runtime::SystemSignalGroup")};

} // namespace Runtime
