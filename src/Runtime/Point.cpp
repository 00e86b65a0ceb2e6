#include "Runtime/Point.h"

#include "Core/Logger.h"
#include "Core/ObjectLevels.h"
#include "Runtime/FieldNames.h"
#include "Runtime/Traceable.h"

#include <algorithm>

namespace Runtime {

namespace {

// Nested GetAvailableAttributes calls on this thread (through upstream points and overrides).
thread_local int attributeNesting = 0;

struct NestingGuard {
	NestingGuard() noexcept { ++attributeNesting; }
	~NestingGuard() { --attributeNesting; }
	NestingGuard(const NestingGuard&) = delete;
	NestingGuard& operator=(const NestingGuard&) = delete;
};

std::vector<std::shared_ptr<Point>> OnlyPoints(std::vector<std::shared_ptr<Core::Linkable>> related) {
	std::vector<std::shared_ptr<Point>> out;
	out.reserve(related.size());
	for (auto& object : related)
		if (object->IsObjectLevel(Core::ObjectLevel::RuntimePoint))
			out.push_back(std::static_pointer_cast<Point>(std::move(object)));
	return out;
}

} // namespace

std::string PointLevel::PrimaryToString(Primary p) {
	switch (p) {
	case Primary::Unknown:
		return "Unknown";
	case Primary::DataLinkPDU:
		return "Data Link PDU";
	case Primary::NetworkPDU:
		return "Network PDU";
	case Primary::InteractionPDU:
		return "Interaction PDU";
	case Primary::SignalPDU:
		return "Signal PDU";
	case Primary::Signal:
		return "Signal";
	}
	return "Undefined";
}

std::string PointLevel::ToString() const {
	return PrimaryToString(primary) + " " + std::to_string(secondary);
}

Point::AttributeRecord Point::AttributeRecord::MakeBuiltIn(bool inheritable) {
	AttributeRecord r;
	r.Inheritable = inheritable;
	return r;
}

Point::AttributeRecord Point::AttributeRecord::MakeDynamic() {
	AttributeRecord r;
	r.Inheritable = true;
	r.Dynamic = true;
	return r;
}

Point::AttributeRecord Point::AttributeRecord::MakeAlias(const Core::Tag& to) {
	AttributeRecord r;
	r.Inheritable = true;
	r.AliasTo = to;
	return r;
}

Point::ConsumerLock::~ConsumerLock() {
	if (auto p = weak.lock())
		p->DecrementConsumers();
}

Point::Point(Direction direction, PointLevel level, const std::shared_ptr<Runtime::Traceable>& traceable)
    : Core::Linkable(false, true), level(level), direction(direction), traceable(traceable) {}

Point::~Point() = default;

const std::type_info& Point::GetTypeInfo() const {
	return typeid(Point);
}

const void* Point::GetMostDerived() const {
	return this;
}

uint32_t Point::GetObjectLevel() const {
	return Core::ObjectLevel::RuntimePoint;
}

bool Point::IsObjectLevel(uint32_t l) const {
	return l == Core::ObjectLevel::RuntimePoint || l == Core::ObjectLevel::CoreObject ||
	       l == Core::ObjectLevel::CoreLinkable;
}

ProcessingFlags Point::SetProcessingFlags(ProcessingFlags set, ProcessingFlags clear) noexcept {
	auto old = flags;
	flags = (old & ~clear) | set;
	return old;
}

Point::Interesting Point::GetInteresting() const {
	return Interesting::Yes;
}

// ---- links ----

std::vector<std::shared_ptr<Point>> Point::UpstreamPoints() const {
	return OnlyPoints(direction == Direction::Receive ? Parents() : Children());
}

std::vector<std::shared_ptr<Point>> Point::DownstreamPoints() const {
	return OnlyPoints(direction == Direction::Receive ? Children() : Parents());
}

void Point::LinkOne(const std::shared_ptr<Point>& upstream) {
	if (direction == Direction::Transmit)
		LinkChild(upstream);
	else
		LinkParent(upstream);
}

void Point::LinkUpstream(const std::shared_ptr<Point>& upstream, bool inheritAndRelevel) {
	LinkOne(upstream);
	if (inheritAndRelevel)
		Relevel();
}

void Point::LinkUpstream(const std::vector<std::shared_ptr<Point>>& upstream, bool inheritAndRelevel) {
	for (const auto& point : upstream)
		LinkOne(point);
	if (inheritAndRelevel)
		Relevel();
}

void Point::Relevel() {
	PointLevel best;
	ProcessingFlags bestFlags = ProcessingFlags::NONE;
	auto latest = timestamp.NanosSince1Jan2007();
	for (const auto& up : UpstreamPoints()) {
		if (up->level.IsHigherThan(best)) {
			best = up->level;
			bestFlags = up->flags;
		}
		latest = std::max(latest, up->timestamp.NanosSince1Jan2007());
	}
	level.secondary = best.primary == level.primary ? PointLevel::Next(best.secondary) : 0;
	timestamp = Runtime::Timestamp(latest);
	flags |= bestFlags;
}

// Walks a snapshot of the related points, so fn may change the links it walks.
void Point::VisitUpstreamPoints(const VisitFunction& fn) const {
	for (const auto& point : UpstreamPoints())
		if (!fn(point))
			return;
}

void Point::VisitDownstreamPoints(const VisitFunction& fn) const {
	for (const auto& point : DownstreamPoints())
		if (!fn(point))
			return;
}

// ---- attributes ----

void Point::GetAvailableAttributes(AttributeMap& out) const {
	NestingGuard nesting;
	AttributeMap collected;
	for (const auto& up : UpstreamPoints())
		if (up->direction == direction)
			up->GetAvailableAttributes(collected);
	for (auto& [tag, record] : collected) {
		if (!record.Inheritable)
			continue;
		record.Inherited = true;
		out[tag] = record;
	}
	if (auto t = traceable.lock()) {
		out[FieldNames::ShortName] = AttributeRecord::MakeBuiltIn(true);
		if (!t->LongName().empty())
			out[FieldNames::LongName] = AttributeRecord::MakeBuiltIn(true);
		if (!t->Description().empty())
			out[FieldNames::Description] = AttributeRecord::MakeBuiltIn(true);
	}
	if (attributeNesting == 1 && GetAttribute(FieldNames::Payload).GetBytes())
		out[FieldNames::Length] = AttributeRecord::MakeBuiltIn(true);
	out[FieldNames::DebugInfo] = AttributeRecord::MakeBuiltIn(true);
	if (auto it = out.find(FieldNames::Timestamp); it != out.end())
		it->second.Inheritable = false;
}

Point::AttributeMap Point::GetAvailableAttributes() const {
	AttributeMap out;
	GetAvailableAttributes(out);
	return out;
}

Value Point::GetAttribute(const Core::Tag& type) const {
	if (type == FieldNames::ShortName) {
		auto t = traceable.lock();
		if (!t)
			return {};
		auto id = t->ID();
		std::erase(id, '\\');
		return Value(std::move(id));
	}
	if (type == FieldNames::LongName) {
		auto t = traceable.lock();
		return t ? Value(t->LongName()) : Value();
	}
	if (type == FieldNames::Description) {
		auto t = traceable.lock();
		return t ? Value(t->Description()) : Value();
	}
	if (type == FieldNames::Length) {
		auto payload = GetAttribute(FieldNames::Payload);
		if (auto bytes = payload.GetBytes())
			return Value(Core::Numeric(static_cast<uint64_t>(bytes->size())));
		return {};
	}
	if (type == FieldNames::DebugInfo) {
		return Value(PointLevel::PrimaryToString(level.primary) + " " + std::to_string(level.secondary) + " P" +
		             std::to_string(ParentCount()) + " C" + std::to_string(ChildCount()));
	}
	if (type == FieldNames::Timestamp)
		return Value(Core::Numeric(static_cast<int64_t>(timestamp.NanosSince1Jan2007().count())));

	// Inherited only when every upstream point that knows the attribute agrees on it.
	Value result;
	for (const auto& up : UpstreamPoints()) {
		if (up->direction != direction)
			continue;
		auto value = up->GetAttribute(type);
		if (value.IsEmpty())
			continue;
		if (result.IsEmpty() || result == value) {
			result = std::move(value);
			continue;
		}
		return {};
	}
	return result;
}

bool Point::SetAttribute(const Core::Tag&, const Value&) {
	return false;
}

std::optional<std::string> Point::GetAttributeValue(const Core::Tag& type, const Value& value) const {
	auto number = value.GetNumeric();
	if (!number)
		return std::nullopt;
	auto available = GetAvailableAttributes();
	auto it = available.find(type);
	if (it == available.end())
		return std::nullopt;
	return number->ToString(it->second.RenderingHint);
}

std::optional<std::string> Point::GetAttributeString(const Core::Tag& type) const {
	auto value = GetAttribute(type);
	if (auto text = GetAttributeValue(type, value))
		return text;
	if (auto number = value.GetNumeric())
		return number->ToString();
	if (auto text = value.GetString())
		return *text;
	return std::nullopt;
}

// ---- consumers ----

void Point::IncrementConsumers() noexcept {
	consumers.fetch_add(1, std::memory_order_relaxed);
}

void Point::DecrementConsumers() {
	if (consumers.fetch_sub(1, std::memory_order_acq_rel) > 1)
		return;
	RunCompletionHandlers();
}

bool Point::IsDoneBeingConsumed() const noexcept {
	return consumers.load(std::memory_order_acquire) <= 0;
}

std::unique_ptr<Point::ConsumerLock> Point::AcquireConsumerLock() {
	auto self = std::static_pointer_cast<Point>(shared_from_this());
	std::unique_ptr<ConsumerLock> lock(new ConsumerLock(this, self));
	IncrementConsumers();
	return lock;
}

std::unique_ptr<Point::ConsumerLock> Point::TryAcquireConsumerLock() {
	auto count = consumers.load(std::memory_order_relaxed);
	do {
		if (count <= 0)
			return nullptr;
	} while (!consumers.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed));
	// The count taken above belongs to the new lock.
	auto self = std::static_pointer_cast<Point>(weak_from_this().lock());
	if (!self) {
		DecrementConsumers();
		return nullptr;
	}
	return std::unique_ptr<ConsumerLock>(new ConsumerLock(this, self));
}

void Point::AddOnDoneBeingConsumed(std::function<void()> fn) {
	// Hold a consumer while the handler is stored, unless consumption has ended already.
	auto count = consumers.load(std::memory_order_relaxed);
	bool held = false;
	while (count >= 1) {
		if (consumers.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
			held = true;
			break;
		}
	}
	if (!held) {
		RunHandler(fn);
		return;
	}
	{
		std::lock_guard lock(handlersMutex);
		// An empty function is kept (and then fails when run) only behind a real handler.
		if (fn || !handlers.empty())
			handlers.push_back(std::move(fn));
	}
	DecrementConsumers();
}

// The handlers are moved out under the mutex before any runs, so a handler added meanwhile is
// either among them or stored for a later end of consumption: each runs exactly once.
void Point::RunCompletionHandlers() {
	std::vector<std::function<void()>> taken;
	{
		std::lock_guard lock(handlersMutex);
		taken.swap(handlers);
	}
	for (auto it = taken.rbegin(); it != taken.rend(); ++it)
		RunHandler(*it);
}

void Point::RunHandler(const std::function<void()>& handler) noexcept {
	try {
		handler();
	} catch (const std::exception& e) {
		Core::Log("Point").e() << "A completion handler failed for '" << HandlerName() << "': " << e.what();
	} catch (...) {
		Core::Log("Point").e() << "A completion handler failed for '" << HandlerName() << "' with an unknown error";
	}
}

std::string Point::HandlerName() const noexcept {
	try {
		auto name = GetAttribute(FieldNames::ShortName);
		if (auto text = name.GetString())
			return *text;
	} catch (...) {
	}
	return "--unnamed--";
}

} // namespace Runtime
