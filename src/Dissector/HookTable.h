#pragma once

#include "Dissector/CompiledExpression.h"
#include "Dissector/Tag.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace Dissector {

class Dissecting;
class Hook;
class Protocol;

// One registered hook, with its condition compiled.
struct HookEntry {
	std::shared_ptr<Hook> hook;
	std::shared_ptr<Protocol> protocol;
	std::shared_ptr<Tag> location;
	CompiledExpression condition;

	bool operator==(const std::shared_ptr<Hook>& other) const { return hook == other; }
};

// The hooks of an engine by location. Every name of a location (the tag, then its aliases)
// gets a node when the location is first hooked; later hooks go to the first of their
// location's names that has a node, in registration order. Removing a hook disables its entry
// (condition constant 0) but keeps it in place. Entries and nodes are never erased.
//
// The engine never changes a table that runs may read: it copies the table, changes the copy
// and publishes it (see EngineImpl), so a published table is read by any thread without a lock.
class HookTable {
public:
	struct Node {
		std::vector<Tag*> keyGroup;
		std::vector<HookEntry> entries;
	};

	// Throws what compiling the hook's condition throws, leaving the table unchanged.
	void AddHook(const std::shared_ptr<Hook>& hook);
	// std::bad_optional_access when no name of the hook's location has a node.
	void RemoveHook(const std::shared_ptr<Hook>& hook);
	// The protocol of the first entry at the location whose condition holds for the run.
	Protocol* GetHijackingProtocol(const Tag& location, const Dissecting& run) const;
	std::shared_ptr<Protocol> GetProtocol(const std::shared_ptr<Tag>& tag) const;

	// The node of the first name of the location that has one; null when none has.
	const Node* FindNode(const Tag& location) const;

private:
	Node* FindNode(const Tag& location);

	struct KeyHash {
		size_t operator()(const Tag* tag) const noexcept { return static_cast<size_t>(tag->KeyHash()); }
	};
	struct KeyEqual {
		bool operator()(const Tag* a, const Tag* b) const noexcept { return Tag::SameName(*a, *b); }
	};
	std::unordered_map<const Tag*, Node, KeyHash, KeyEqual> nodes;
};

} // namespace Dissector
