#include "Dissector/EngineImpl.h"

#include "Dissector/CANProtocol.h"
#include "Dissector/DissectingImpl.h"
#include "Dissector/Expression.h"
#include "Dissector/Field.h"
#include "Dissector/Message.h"
#include "Dissector/MessageProtocol.h"

#include <stdexcept>

namespace Dissector {

namespace {

// Every engine's hooks before any are added, in order: each engine gets protocol objects of
// its own. An empty condition always holds.
struct DefaultHook {
	const char* location;
	const char* condition;
	std::shared_ptr<Protocol> (*make)();
};
const DefaultHook defaultHooks[] = {
    {"dissecting.main", "", [] { return std::shared_ptr<Protocol>(std::make_shared<MessageProtocol>()); }},
    {"frame.payload", "frame.protocol == 2", [] { return std::shared_ptr<Protocol>(std::make_shared<CANProtocol>()); }},
};

} // namespace

void AddDefaultHooks(HookTable& table) {
	for (const auto& hook : defaultHooks) {
		auto location = std::string_view(hook.location) == EngineImpl::EntryTag()->String() ? EngineImpl::EntryTag()
		                                                                                     : Tag::New(hook.location);
		auto condition = *hook.condition ? Expression::GenExpression(hook.condition) : Expression::ConstantTrue();
		table.AddHook(std::make_shared<Hook>(std::move(location), std::move(condition), hook.make()));
	}
}

namespace {

uint64_t NextEngineId() {
	static std::atomic<uint64_t> next{1};
	return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

EngineImpl::EngineImpl() : id(NextEngineId()) {
	auto initial = std::make_shared<HookTable>();
	AddDefaultHooks(*initial);
	table = std::move(initial);
}

std::shared_ptr<const HookTable> EngineImpl::Table() const {
	struct Cached {
		uint64_t engine = 0;
		uint64_t version = 0;
		std::weak_ptr<const HookTable> table;
	};
	thread_local Cached cached;
	const uint64_t current = version.load(std::memory_order_acquire);
	if (cached.engine == id && cached.version == current)
		if (auto known = cached.table.lock())
			return known;
	std::shared_ptr<const HookTable> published;
	uint64_t publishedVersion;
	{
		std::lock_guard lock(tableMutex);
		published = table;
		publishedVersion = version.load(std::memory_order_relaxed);
	}
	cached = Cached{id, publishedVersion, published};
	return published;
}

EngineImpl::~EngineImpl() = default;

const std::type_info& EngineImpl::GetTypeInfo() const {
	return typeid(Engine);
}

const std::shared_ptr<Tag>& EngineImpl::EntryTag() {
	static const std::shared_ptr<Tag> tag = Tag::New("dissecting.main");
	return tag;
}

template <class Change>
void EngineImpl::Publish(Change&& change) {
	std::lock_guard lock(writers);
	auto next = std::make_shared<HookTable>(*Table());
	change(*next);
	std::shared_ptr<const HookTable> previous(std::move(next));
	{
		std::lock_guard guard(tableMutex);
		table.swap(previous);
		version.fetch_add(1, std::memory_order_acq_rel);
	}
	// The previous table goes here, outside the lock, unless runs still read it.
}

void EngineImpl::AddHook(const std::shared_ptr<Hook>& hook) {
	if (!hook || !hook->HijackLocation)
		return;
	Publish([&](HookTable& next) { next.AddHook(hook); });
}

bool EngineImpl::RemoveHook(const std::shared_ptr<Hook>& hook) {
	if (!hook || !hook->HijackLocation)
		return true;
	Publish([&](HookTable& next) { next.RemoveHook(hook); });
	return true;
}

std::shared_ptr<Protocol> EngineImpl::GetProtocol(const std::shared_ptr<Tag>& tag) {
	return Table()->GetProtocol(tag);
}

std::shared_ptr<Message> EngineImpl::DissectFrame(const std::shared_ptr<Frames::Frame>& frame) {
	if (!frame)
		throw std::runtime_error("Can't dissect an empty frame");
	auto self = std::static_pointer_cast<EngineImpl>(shared_from_this());
	auto run = Dissecting::New(self, frame);
	ReleaseInstancesOnExit release{*run};
	Protocol* entry = run->GetHijackingProtocol(*EntryTag());
	if (!entry)
		return nullptr;
	entry->Dissect(run);
	run->ProtocolDone(entry);
	auto message = Message::New(run);
	release.Keep();
	return message;
}

} // namespace Dissector
