#include "Dissector/HookTable.h"

#include "Dissector/Engine.h"
#include "Dissector/Expression.h"
#include "Dissector/Field.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Dissector {

namespace {

HookEntry MakeEntry(const std::shared_ptr<Hook>& hook) {
	if (!hook->Expression)
		throw std::invalid_argument("A hook needs an expression");
	return HookEntry{hook, hook->Protocol, hook->HijackLocation, CompiledExpression(*hook->Expression)};
}

const CompiledExpression& DisabledCondition() {
	static const CompiledExpression disabled(*Expression::ConstantFalse());
	return disabled;
}

} // namespace

const HookTable::Node* HookTable::FindNode(const Tag& location) const {
	for (const Tag* name : location.AliasesRef()) {
		auto found = nodes.find(name);
		if (found != nodes.end())
			return &found->second;
	}
	return nullptr;
}

HookTable::Node* HookTable::FindNode(const Tag& location) {
	return const_cast<Node*>(static_cast<const HookTable*>(this)->FindNode(location));
}

void HookTable::AddHook(const std::shared_ptr<Hook>& hook) {
	if (!hook || !hook->HijackLocation)
		return;
	const auto& location = hook->HijackLocation;
	HookEntry entry = MakeEntry(hook);
	if (Node* node = FindNode(*location)) {
		auto existing = std::find(node->entries.begin(), node->entries.end(), hook);
		if (existing != node->entries.end())
			*existing = std::move(entry);
		else
			node->entries.push_back(std::move(entry));
		return;
	}
	std::vector<Tag*> keyGroup;
	for (const auto& alias : location->Aliases())
		keyGroup.push_back(alias.get());
	keyGroup.push_back(location.get());
	std::vector<HookEntry> entries{std::move(entry)};
	// The location itself first, then its aliases; a name listed twice keeps its first node.
	nodes.try_emplace(location.get(), Node{keyGroup, entries});
	for (const auto& alias : location->Aliases())
		nodes.try_emplace(alias.get(), Node{keyGroup, entries});
}

void HookTable::RemoveHook(const std::shared_ptr<Hook>& hook) {
	if (!hook || !hook->HijackLocation)
		return;
	Node* node = FindNode(*hook->HijackLocation);
	if (!node)
		throw std::bad_optional_access();
	auto existing = std::find(node->entries.begin(), node->entries.end(), hook);
	if (existing != node->entries.end())
		existing->condition = DisabledCondition();
}

Protocol* HookTable::GetHijackingProtocol(const Tag& location, const Dissecting& run) const {
	const Node* node = FindNode(location);
	if (!node)
		return nullptr;
	// The conditions read the run without changing it: a reference several of them make (the
	// type field the protocols at a location are chosen by) is asked once.
	CompiledExpression::ReferenceMemo memo;
	for (const auto& entry : node->entries) {
		auto value = entry.condition.GetValue(run, memo);
		if (value && value->IsNonZero())
			return entry.protocol.get();
	}
	return nullptr;
}

std::shared_ptr<Protocol> HookTable::GetProtocol(const std::shared_ptr<Tag>& tag) const {
	if (!tag)
		return nullptr;
	for (const auto& [name, node] : nodes)
		for (const auto& entry : node.entries)
			if (entry.protocol && *tag == entry.protocol->TagRef())
				return entry.protocol;
	return nullptr;
}

} // namespace Dissector
