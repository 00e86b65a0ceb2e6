#pragma once

#include "Core/Numeric.h"
#include "Core/Object.h"
#include "Dissector/FieldInstance.h"

#include <memory>
#include <optional>
#include <vector>

namespace Frames {
class Frame;
}

namespace Dissector {

class Dissecting;
class ProtocolInstance;
class Tag;

// The result of one run: its protocol instances (outermost first) and the run itself, which
// keeps answering lookups. Lookups walk the instances newest first; nothing is indexed. A
// message does not change after New, so any thread may read it.
class Message : public Core::Object {
public:
	// Takes the run's protocol instances; a run already taken gives an empty message.
	static std::shared_ptr<Message> New(const std::shared_ptr<Dissecting>& run);

	// A new root field instance whose children are the protocol instances.
	virtual std::shared_ptr<FieldInstance> RootField() const = 0;
	virtual const std::vector<std::shared_ptr<Frames::Frame>>& GetFrames() const = 0;
	virtual std::optional<Core::Numeric> GetFieldValue(const Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetFieldSize(const Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetFieldStart(const Tag& tag) const = 0;
	virtual std::optional<Core::Numeric> GetFieldEnd(const Tag& tag) const = 0;
	virtual std::shared_ptr<const FieldInstance> GetFieldInstance(const Tag& field) const = 0;

	const std::type_info& GetTypeInfo() const override;
	const void* GetMostDerived() const override { return this; }
};

} // namespace Dissector
