// Placeholder until the frame model is available: engines start without default hooks and
// runs cannot be made from frames yet.
#include "Dissector/DissectingImpl.h"
#include "Dissector/EngineImpl.h"

#include <stdexcept>

namespace Dissector {

void AddDefaultHooks(HookTable&) {}

std::shared_ptr<Dissecting> Dissecting::New(const std::shared_ptr<Engine>&, const std::shared_ptr<Frames::Frame>&) {
	throw std::logic_error("Frames are not available yet");
}

} // namespace Dissector
