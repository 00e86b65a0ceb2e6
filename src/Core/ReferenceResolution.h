#pragma once

#include "Core/Logger.h"
#include "Core/Resolver.h"
#include "Core/ResolverObject.h"
#include "Core/Serialization.h"
#include "Core/URI.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace Core {

namespace Detail {

// The only object of class T among the matches (empty when there is none).
template <typename T>
std::shared_ptr<T> OnlyOfClass(const Resolver::ObjectList& matches, std::string_view uriText) {
	std::shared_ptr<T> candidate;
	for (auto& match : matches) {
		auto object = std::dynamic_pointer_cast<T>(match);
		if (!object)
			continue;
		if (candidate)
			throw Resolver::URIMatchesMultipleObjectsException(uriText);
		candidate = std::move(object);
	}
	return candidate;
}

// The one object of class T among the matches of a URI.
template <typename T>
std::shared_ptr<T> SelectOne(const Resolver::ObjectList& matches, const std::string& uriText) {
	if (auto candidate = OnlyOfClass<T>(matches, uriText))
		return candidate;
	if (matches.empty())
		throw Resolver::ObjectNotFoundException(uriText);
	throw std::bad_cast();
}

} // namespace Detail

// The one object of class T that the message's "Ref" field designates.
template <typename T>
std::shared_ptr<T> ResolveReference(Resolver& resolver, const google::protobuf::Message& reference) {
	auto result = resolver.ResolveRef(reference);
	return Detail::SelectOne<T>(result.Objects, result.URI.ToString());
}

// The one object of class T that the URI designates.
template <typename T>
std::shared_ptr<T> FindOne(Resolver& resolver, const URI& uri) {
	return Detail::SelectOne<T>(resolver.Query(uri), uri.ToString());
}

// One object per reference that resolves, in order. References are reference messages or URI
// texts. A reference that designates nothing (or several objects) is skipped with a warning
// (none when quiet), or, with rethrow, ends the call with a Resolver::Exception. Other
// failures (malformed URI text, an object of another class, a non-reference) always end it.
template <typename T, typename References>
std::vector<std::shared_ptr<T>> ResolveReferences(Resolver& resolver, const References& references, bool rethrow,
                                                  bool quiet) {
	std::vector<std::shared_ptr<T>> out;
	out.reserve(references.size());
	for (const auto& reference : references) {
		try {
			if constexpr (std::is_convertible_v<decltype(reference), std::string_view>)
				out.push_back(FindOne<T>(resolver, URI(std::string_view(reference))));
			else
				out.push_back(ResolveReference<T>(resolver, reference));
		} catch (const Resolver::Exception& e) {
			if (rethrow)
				throw Resolver::Exception(e.what());
			if (!quiet)
				Log("Resolver").w() << e.what();
		}
	}
	return out;
}

// The parent's child of class T named name, created (initialised with the parameters and
// linked under the parent) when there is none. Not atomic: callers create a parent's named
// children while they set the parent up.
template <typename T>
std::shared_ptr<T> FindOrCreate(Resolver& resolver, Application* app, std::string_view name,
                                const Serialization::CreationParameters& params,
                                const std::shared_ptr<ResolverObject>& parent) {
	if (auto found = Detail::OnlyOfClass<T>(resolver.ResolveAll(parent, URI(name)), name))
		return found;
	auto created = T::New();
	created->Initialize(app, name, std::nullopt, params);
	parent->LinkChild(created);
	return created;
}

} // namespace Core
