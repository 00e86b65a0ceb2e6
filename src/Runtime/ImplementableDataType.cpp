#include "Runtime/ImplementableDataType.h"

#include "Core/Callback.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Runtime {

namespace {

std::atomic<uint64_t> generation{0};

thread_local std::vector<std::pair<const void*, DataTypeWalk::Step>> walk;

} // namespace

ImplementableDataType::~ImplementableDataType() {
	TypesChanged();
}

void ImplementableDataType::Initialize(Core::Application* app, std::string_view id, std::optional<Core::UUID> uuid,
                                       const Core::Serialization::CreationParameters& params) {
	ResolverObject::Initialize(app, id, std::move(uuid), params);
	// Where a type can be found depends on its parents as well.
	linksChanged = OnLinksChanged().Add(&ImplementableDataType::TypesChanged);
	TypesChanged();
}

uint64_t ImplementableDataType::Generation() noexcept {
	return generation.load(std::memory_order_acquire);
}

void ImplementableDataType::TypesChanged() noexcept {
	generation.fetch_add(1, std::memory_order_acq_rel);
}

namespace DataTypeWalk {

Guard::Guard(const void* type, Step step) {
	const std::pair entry{type, step};
	if (std::find(walk.begin(), walk.end(), entry) != walk.end())
		throw std::runtime_error("cyclic type reference");
	walk.push_back(entry);
}

Guard::~Guard() {
	walk.pop_back();
}

} // namespace DataTypeWalk

} // namespace Runtime
