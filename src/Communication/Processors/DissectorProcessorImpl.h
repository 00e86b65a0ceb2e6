#pragma once

#include "Communication/Processors/DissectorProcessor.h"
#include "Core/Tag.h"
#include "Dissector/Field.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Dissector {
class Engine;
class Tag;
} // namespace Dissector

namespace Communication {
class CommunicationPoint;
}

namespace Communication::Processors {

class DissectorProcessorImpl final : public DissectorProcessor {
public:
	// The field of the protocol instance that stands for a dissected point: "Point", tag
	// "frame". One per processor, shared by all its dissections.
	// Fields compare equal by tag, so the point fields of two processors are equal.
	class PointField final : public Dissector::FieldImpl<Dissector::Field> {
	public:
		using FieldImpl::FieldImpl;
	};

	explicit DissectorProcessorImpl(const Configuration& config);
	~DissectorProcessorImpl() override;

	bool SubmitPoint(const Consuming& point) override;
	PriorityGroup GetPriorityGroup() const override { return PriorityGroup::Tagger; }

	Filter AcceptanceFilter() const override;
	void AcceptanceFilter(Filter filter) override;

	const std::shared_ptr<PointField>& GetPointField() const { return pointField; }

protected:
	// Throws "Dissector processor not initialized", "Dissector module not loaded" or "Could not
	// create dissector engine" before loading anything; errors while loading propagate and leave
	// the new engine with the hooks loaded so far.
	void EnvironmentInitialize() override;

private:
	// A hijacking entry of the configuration, with the tags it needs for every point made once.
	struct Hijack {
		Core::Tag payloadAttribute;
		std::shared_ptr<Dissector::Tag> location;
	};

	// The filter in place, or null.
	std::shared_ptr<const Filter> CurrentFilter() const;
	// Tries the hijacking entries on the point; true when one of them attached a message.
	bool Dissect(CommunicationPoint& point);

	// Guarded by the configuration lock, as the configuration is.
	std::shared_ptr<Dissector::Engine> engine;
	std::vector<Hijack> hijacks;

	mutable std::mutex filterMutex;
	// Held through a shared pointer, so that a call copies no Python reference and the filter may
	// be replaced while it runs.
	std::shared_ptr<const Filter> filter;

	const std::shared_ptr<PointField> pointField;
};

} // namespace Communication::Processors
