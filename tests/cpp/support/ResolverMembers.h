#pragma once
// Looking up the members of a resolver collection by ID.

#include "Core/ResolverObject.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The first member of a collection with that ID, or null.
template <typename T = Core::ResolverObject>
std::shared_ptr<T> Member(const std::shared_ptr<Core::ResolverObject>& collection, const std::string& id) {
	if (!collection)
		return nullptr;
	for (auto& child : collection->Children())
		if (auto object = std::dynamic_pointer_cast<Core::ResolverObject>(child); object && object->ID() == id)
			return std::dynamic_pointer_cast<T>(object);
	return nullptr;
}

// The IDs of a collection's members, sorted.
inline std::vector<std::string> MemberIDs(const std::shared_ptr<Core::ResolverObject>& collection) {
	std::vector<std::string> ids;
	if (collection)
		for (auto& child : collection->Children())
			if (auto object = std::dynamic_pointer_cast<Core::ResolverObject>(child))
				ids.push_back(object->ID());
	std::sort(ids.begin(), ids.end());
	return ids;
}

} // namespace testsupport
