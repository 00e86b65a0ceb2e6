#pragma once

#include "Core/ResolverObject.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace Frames {

class Source;

// Resolves message data source handler objects: finds frame sources of one kind (devices, host
// interfaces, capture files). The Frames module holds its source-finder lock while it calls a
// finder, so a finder must not call the module's source-finder operations; it may take the
// buffer-opener lock (lock order: source finders, then buffer openers).
class SourceFinder : public Core::ResolverObject {
public:
	const std::type_info& GetTypeInfo() const override { return typeid(SourceFinder); }
	const void* GetMostDerived() const override { return this; }
	SerializeResult Serialize() const override { return {}; }

	// The sources found without a hint.
	virtual std::vector<std::shared_ptr<Source>> Discover() = 0;
	virtual bool IsHandlerFor(const std::string& description) = 0;
	// The sources for the description; empty when there are none.
	virtual std::vector<std::shared_ptr<Source>> Find(const std::string& description) = 0;
};

} // namespace Frames
