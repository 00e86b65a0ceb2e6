#pragma once

#include "Communication/PDUPoint.h"

namespace Communication {

// A PDUPoint that also holds a header of bytes: the header of the datagram's own layer, with
// the payload behind it. Both are views that share ownership of their bytes; they may lie back
// to back in one buffer or in two. Answers "Header" and "Payload" and takes new views of either
// through SetAttribute (bytes only).
//
// No lock, as for PDUPoint: the views are written only by whoever holds the point while
// consuming it.
class DatagramPoint : public PDUPoint {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(DatagramPoint); }
	const void* GetMostDerived() const override { return this; }

	void GetAvailableAttributes(AttributeMap& out) const override;
	using PDUPoint::GetAvailableAttributes;
	Runtime::Value GetAttribute(const Core::Tag& type) const override;
	// "Header" and "Payload" take bytes (false, unchanged, for any other value); other tags go
	// to Runtime::Point.
	bool SetAttribute(const Core::Tag& type, const Runtime::Value& value) override;

	// A copy of the header view, sharing the bytes' owner.
	virtual Core::BytesView GetHeader() const { return header; }

protected:
	DatagramPoint(Direction direction, Runtime::PointLevel level, Core::BytesView header, Core::BytesView payload)
	    : PDUPoint(direction, level, nullptr, nullptr, std::move(payload)), header(std::move(header)) {}

	Core::BytesView header;
};

} // namespace Communication
