#include "Core/ModuleCreator.h"

namespace Core {

namespace {

const ModuleCreator::List* substitute = nullptr;

} // namespace

const ModuleCreator::List& ModuleCreator::Registry() {
	if (substitute)
		return *substitute;
	static const List creators = [] {
		List list;
#define TARQO_MODULE(area)                           \
	if (ModuleCreator* creator = ModuleCreators::area()) \
		list.push_back(creator);
#include "Core/ModuleCreators.def"
#undef TARQO_MODULE
		return list;
	}();
	return creators;
}

ModuleCreator::ScopedRegistry::ScopedRegistry(List list) : creators(std::move(list)), previous(substitute) {
	substitute = &creators;
}

ModuleCreator::ScopedRegistry::~ScopedRegistry() {
	substitute = previous;
}

} // namespace Core
