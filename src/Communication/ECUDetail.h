#pragma once
// Helpers of the ECU's units: the two-list difference of its reconciliations (controllers,
// triggerings, endpoints, socket groups), with hashed membership, and IDs for log lines.

#include "Core/ResolverObject.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Communication::ECUDetail {

// The members of `next` without an equal member in `old`, in `next`'s order, and the members of
// `old` without an equal member in `next`, in `old`'s order. Hash must agree with T's ==.
template <typename T, typename Hash = std::hash<T>>
std::pair<std::vector<T>, std::vector<T>> ListDifference(const std::vector<T>& next, const std::vector<T>& old,
                                                         const Hash& hash = Hash()) {
	std::pair<std::vector<T>, std::vector<T>> out;
	// The common case of a pass that found nothing new: the same members in the same order.
	if (next.size() == old.size() && std::equal(next.begin(), next.end(), old.begin()))
		return out;
	struct ByValue {
		const Hash* hash;
		std::size_t operator()(const T* t) const { return (*hash)(*t); }
		bool operator()(const T* a, const T* b) const { return *a == *b; }
	};
	using Members = std::unordered_set<const T*, ByValue, ByValue>;
	auto members = [&](const std::vector<T>& list) {
		Members set(list.size(), ByValue{&hash}, ByValue{&hash});
		for (const auto& t : list)
			set.insert(&t);
		return set;
	};
	auto inNext = members(next);
	auto inOld = members(old);
	for (const auto& t : next)
		if (!inOld.contains(&t))
			out.first.push_back(t);
	for (const auto& t : old)
		if (!inNext.contains(&t))
			out.second.push_back(t);
	return out;
}

// Combines the hash of one more value into a running hash.
inline std::size_t HashCombine(std::size_t seed, std::size_t value) noexcept {
	return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// The object's ID, or empty text for an object that is not initialised.
inline std::string IDOf(const Core::ResolverObject& object) {
	try {
		return object.ID();
	} catch (const Core::ResolverObject::UninitializedException&) {
		return {};
	}
}

} // namespace Communication::ECUDetail
