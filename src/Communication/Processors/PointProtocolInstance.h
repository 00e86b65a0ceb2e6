#pragma once

#include "Dissector/Field.h"

#include <cstdint>
#include <memory>

namespace Dissector {
class Dissecting;
}

namespace Communication::Processors {

// The protocol instance that stands for the dissected point itself: the first instance of every
// run of a dissector processor. Its field is the processor's point field ("Point", tag "frame");
// its one child is the payload length ("Length", tag "frame.length", in bytes), so hooks and
// lookups of the run answer "frame.length" as they do for frames. The instance covers no bits of
// the data. Immutable after construction; any thread may read it.
class PointProtocolInstance final : public Dissector::ProtocolInstance {
public:
	// The payload length field, one per process (made on first use).
	class LengthField final : public Dissector::FieldImpl<Dissector::Field> {
	public:
		class FieldInstance;

		LengthField();
		static const std::shared_ptr<LengthField>& Instance();
	};

	static std::shared_ptr<PointProtocolInstance> New(std::shared_ptr<Dissector::Dissecting> run,
	                                                  std::shared_ptr<Dissector::Field> pointField, uint64_t length);
	PointProtocolInstance(std::shared_ptr<Dissector::Dissecting> run, std::shared_ptr<Dissector::Field> pointField,
	                      uint64_t length)
	    : run(std::move(run)), pointField(std::move(pointField)), length(length) {}

	const std::type_info& GetTypeInfo() const override { return typeid(Dissector::ProtocolInstance); }
	const void* GetMostDerived() const override { return this; }

	std::shared_ptr<Dissector::Field> Field() const override { return pointField; }
	// The 32-bit signed 0.
	std::optional<Core::Numeric> Value() const override;
	// "Point", whatever the format.
	std::string AsString(const FormatTypes& format) const override;
	std::shared_ptr<Dissector::Message> SourceMessage() const override;
	// A new length instance for "frame.length"; nothing for any other tag.
	std::shared_ptr<const Dissector::FieldInstance> GetChild(const Dissector::Tag& tag) const override;
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override;
	Dissector::Field* FieldRef() const override { return pointField.get(); }

	// The payload length as an unsigned 64-bit number for "frame.length"; nothing otherwise.
	std::optional<Core::Numeric> GetChildValue(const Dissector::Tag& tag) const override;
	std::optional<Core::Numeric> GetChildSize(const Dissector::Tag&) const override { return std::nullopt; }
	std::optional<Core::Numeric> GetChildStart(const Dissector::Tag&) const override { return std::nullopt; }
	std::optional<Core::Numeric> GetChildEnd(const Dissector::Tag&) const override { return std::nullopt; }

private:
	const std::shared_ptr<Dissector::Dissecting> run;
	const std::shared_ptr<Dissector::Field> pointField;
	const uint64_t length;
};

// The instance of the length field in one run: the byte length of the data the run dissects.
class PointProtocolInstance::LengthField::FieldInstance final : public Dissector::FieldInstance {
public:
	explicit FieldInstance(std::shared_ptr<Dissector::Dissecting> run) : run(std::move(run)) {}

	std::shared_ptr<Dissector::Field> Field() const override { return LengthField::Instance(); }
	std::optional<Core::Numeric> Value() const override;
	// DECIMAL.
	const FormatTypes& DefaultFormat() const override;
	std::string AsString(const FormatTypes& format) const override { return NumericAsString(format, *this); }
	std::shared_ptr<Dissector::Message> SourceMessage() const override;
	std::shared_ptr<const Dissector::FieldInstance> GetChild(const Dissector::Tag&) const override { return nullptr; }
	std::vector<std::shared_ptr<const Dissector::FieldInstance>> Children() const override { return {}; }
	Dissector::Field* FieldRef() const override { return LengthField::Instance().get(); }

private:
	const std::shared_ptr<Dissector::Dissecting> run;
};

} // namespace Communication::Processors
