#include "python/ModuleFrame.h"

// Every registration starts as an empty placeholder. The binding unit that implements it
// provides the strong definition, which the linker prefers (the units are linked as objects).
namespace tq {
#define TQ_REGISTRATION(pos, name, key) __attribute__((weak)) void name(const NamespaceLookup&) {}
#include "python/Registrations.def"
#undef TQ_REGISTRATION

namespace {
constexpr Registration kRegistrations[] = {
#define TQ_REGISTRATION(pos, name, key) {pos, #name, key, &name},
#include "python/Registrations.def"
#undef TQ_REGISTRATION
};
} // namespace

std::span<const Registration> Registrations() { return kRegistrations; }

} // namespace tq
