#include "Communication/CommunicationPoint.h"

#include "Communication/Controller.h"
#include "Core/Bignum.h"
#include "Core/IPAddress.h"
#include "Core/ObjectLevels.h"
#include "Dissector/Field.h"
#include "Dissector/FieldInstance.h"
#include "Dissector/Message.h"
#include "Dissector/Tag.h"
#include "Runtime/FieldNames.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace Communication {

namespace {

const Core::Tag IPSource{"ip.src"};
const Core::Tag IPDestination{"ip.dst"};
const Core::Tag EtherType{"eth.type"};
constexpr uint16_t EtherTypeIPv6 = 0x86DD;

// The dissector's tag of an attribute name, made once per name, so that a lookup costs a shared
// lock and a hash probe rather than a new tag. Names past the bound get a tag of their own.
std::shared_ptr<Dissector::Tag> DissectorTagOf(const Core::Tag& name) {
	static constexpr std::size_t Bound = 4096;
	static std::shared_mutex mutex;
	static std::unordered_map<Core::Tag, std::shared_ptr<Dissector::Tag>> tags;
	{
		std::shared_lock lock(mutex);
		if (auto it = tags.find(name); it != tags.end())
			return it->second;
	}
	auto tag = Dissector::Tag::New(name.Text());
	std::unique_lock lock(mutex);
	if (tags.size() < Bound)
		tags.emplace(name, tag);
	return tag;
}

// The tags of the leaves below the instance, in walk order. Leaves without a field or tag name
// nothing and are skipped.
void CollectLeaves(const Dissector::FieldInstance& instance, std::vector<const Dissector::Tag*>& out) {
	auto children = instance.Children();
	if (children.empty()) {
		auto* field = instance.FieldRef();
		if (auto* tag = field ? field->TagRef() : nullptr)
			out.push_back(tag);
		return;
	}
	for (const auto& child : children)
		if (child)
			CollectLeaves(*child, out);
}

// The number as an IPv6 address: the most significant 16 bytes of its magnitude, right-aligned.
// A floating number is refused with the readable names of both types.
Core::IPAddress ToIPv6(const Core::Numeric& number) {
	if (number.IsFloatingPoint()) {
		const auto& from = std::holds_alternative<float>(static_cast<const Core::NumericValue&>(number))
		                       ? typeid(float)
		                       : typeid(double);
		throw Core::Numeric::InvalidCastException("Cannot cast " + Core::NumericHelper::TypeName(from) + " to " +
		                                          Core::NumericHelper::TypeName(typeid(Core::Bignum)));
	}
	auto bytes = number.To<Core::Bignum>().ToBigEndianBytes();
	auto length = std::min<std::size_t>(bytes.size(), 16);
	return Core::IPAddress(Core::IPv6Address(bytes.data(), length));
}

} // namespace

CommunicationPoint::CommunicationPoint(Direction direction, Runtime::PointLevel level,
                                       const std::shared_ptr<Runtime::Traceable>& traceable,
                                       const std::shared_ptr<Controller>& controller)
    : Runtime::Point(direction, level, traceable), controller(controller) {}

std::shared_ptr<Controller> CommunicationPoint::GetController() const {
	if (auto own = controller.lock())
		return own;
	std::shared_ptr<Controller> result;
	VisitUpstreamPoints([&](const std::shared_ptr<Runtime::Point>& up) {
		if (up->PointDirection() != PointDirection())
			return true;
		auto* point = dynamic_cast<const CommunicationPoint*>(up.get());
		if (!point)
			return true;
		auto found = point->GetController();
		if (!found)
			return true;
		if (!result || result == found) {
			result = std::move(found);
			return true;
		}
		result.reset();
		return false;
	});
	return result;
}

void CommunicationPoint::GetAvailableAttributes(AttributeMap& out) const {
	Runtime::Point::GetAvailableAttributes(out);
	out[Runtime::FieldNames::Controller] = AttributeRecord::MakeBuiltIn(true);
	out[Runtime::FieldNames::ChannelName] = AttributeRecord::MakeBuiltIn(true);
	auto message = dissectorMessage.load();
	auto root = message ? message->RootField() : nullptr;
	if (!root)
		return;
	std::vector<const Dissector::Tag*> leaves;
	leaves.reserve(32);
	CollectLeaves(*root, leaves);
	out.reserve(out.size() + leaves.size());
	for (const auto* tag : leaves)
		out[Core::Tag(tag->String())] = AttributeRecord::MakeBuiltIn(true);
}

Runtime::Value CommunicationPoint::GetAttribute(const Core::Tag& type) const {
	if (type == Runtime::FieldNames::Controller) {
		if (auto own = controller.lock())
			return Runtime::Value(Runtime::Value::ObjectRef(own));
		auto inherited = Runtime::Point::GetAttribute(type);
		if (!inherited.IsEmpty())
			return inherited;
		return Runtime::Value(Runtime::Value::ObjectRef(controller));
	}
	if (type == Runtime::FieldNames::ChannelName) {
		auto found = GetController();
		if (!found)
			return Runtime::Value(std::string());
		return Runtime::Value(found->ChannelName().value_or(std::string()));
	}
	if (auto message = dissectorMessage.load())
		return DissectedAttribute(*message, type);
	return Runtime::Point::GetAttribute(type);
}

Runtime::Value CommunicationPoint::DissectedAttribute(const Dissector::Message& message, const Core::Tag& type) const {
	auto instance = message.GetFieldInstance(*DissectorTagOf(type));
	if (!instance)
		return Runtime::Point::GetAttribute(type);
	auto number = instance->Value();
	if (!number)
		return Runtime::Point::GetAttribute(type);
	if (type != IPSource && type != IPDestination)
		return Runtime::Value(std::move(*number));

	bool ipv6 = *number > Core::Numeric(std::numeric_limits<uint32_t>::max());
	if (!ipv6)
		ipv6 = GetAttributeAsUInt16(EtherType) == EtherTypeIPv6;
	if (ipv6)
		return Runtime::Value(ToIPv6(*number));
	return Runtime::Value(Core::IPAddress(Core::IPv4Address::FromHost(number->To<uint32_t>())));
}

std::optional<uint16_t> CommunicationPoint::GetAttributeAsUInt16(const Core::Tag& type) const {
	auto value = GetAttribute(type);
	if (auto number = value.GetNumeric())
		return number->To<uint16_t>();
	return std::nullopt;
}

std::shared_ptr<Controller> ControllerAttributeOf(const Runtime::Point& point) {
	auto value = point.GetAttribute(Runtime::FieldNames::Controller);
	if (auto* ref = value.GetObject())
		if (auto object = ref->lock(); object && object->IsObjectLevel(Core::ObjectLevel::CommunicationController))
			return std::static_pointer_cast<Controller>(std::move(object));
	return nullptr;
}

} // namespace Communication
