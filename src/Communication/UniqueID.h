#pragma once

#include "Core/ResolverCollection.h"
#include "Core/ResolverObject.h"

#include <memory>
#include <set>
#include <string>

namespace Communication {

// The ID an object joining the collection gets: `wanted` while no child of the collection has
// it, else `wanted` + " 2", " 3", ... (the first that is free), so that two objects of one
// collection never answer the same URI.
inline std::string UniqueChildID(const std::shared_ptr<Core::ResolverCollection>& collection, const std::string& wanted) {
	if (!collection)
		return wanted;
	std::set<std::string> taken;
	for (auto& child : collection->Children())
		if (auto object = std::dynamic_pointer_cast<Core::ResolverObject>(child))
			taken.insert(object->ID());
	if (!taken.contains(wanted))
		return wanted;
	for (unsigned n = 2;; ++n) {
		auto candidate = wanted + " " + std::to_string(n);
		if (!taken.contains(candidate))
			return candidate;
	}
}

} // namespace Communication
