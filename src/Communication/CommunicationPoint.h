#pragma once

#include "Runtime/Point.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace Dissector {
class Message;
}

namespace Communication {

class Controller;

// A Runtime::Point which holds extra information not visible from the Runtime module: the
// controller the point belongs to (held weakly) and the dissection of its bytes. It answers
// "Controller", "ChannelName" and one attribute per leaf field of the dissection ("ip.src" and
// "ip.dst" as IP addresses), leaving everything else to Runtime::Point.
//
// Points are read from every thread that carries traffic and from Python. The attribute calls
// take no lock of their own; the controller reference and the dissection are swapped
// atomically, so a dissection may be set while other threads read the point.
class CommunicationPoint : public Runtime::Point {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(CommunicationPoint); }
	const void* GetMostDerived() const override { return this; }

	void GetAvailableAttributes(AttributeMap& out) const override;
	using Runtime::Point::GetAvailableAttributes;
	// Throws the checked-cast errors of Core::Numeric for an "ip.src" or "ip.dst" field that is
	// no address of its kind (negative, fractional, floating on the IPv6 path) and for an
	// "eth.type" field that does not fit 16 bits.
	Runtime::Value GetAttribute(const Core::Tag& type) const override;

	// The point's own controller while it lives; otherwise the one controller the upstream
	// points of the same direction agree on (none when they name two different ones).
	std::shared_ptr<Controller> GetController() const;

	std::shared_ptr<Dissector::Message> DissectorMessage() const { return dissectorMessage.load(); }
	void SetDissectorMessage(std::shared_ptr<Dissector::Message> message) { dissectorMessage.store(std::move(message)); }

	// The attribute as an unsigned 16-bit number; nothing unless it is a number, the checked
	// cast's error when the number does not fit.
	std::optional<uint16_t> GetAttributeAsUInt16(const Core::Tag& type) const;

protected:
	CommunicationPoint(Direction direction, Runtime::PointLevel level,
	                   const std::shared_ptr<Runtime::Traceable>& traceable,
	                   const std::shared_ptr<Controller>& controller);

private:
	Runtime::Value DissectedAttribute(const Dissector::Message& message, const Core::Tag& type) const;

	const std::weak_ptr<Controller> controller;
	std::atomic<std::shared_ptr<Dissector::Message>> dissectorMessage;
};

// The live controller that the point's "Controller" attribute names, or empty.
std::shared_ptr<Controller> ControllerAttributeOf(const Runtime::Point& point);

} // namespace Communication
