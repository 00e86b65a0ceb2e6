#include "Dissector/ConstDissecting.h"

#include "Dissector/DissectingImpl.h"
#include "Dissector/Field.h"

namespace Dissector {

bool ConstDissecting::CheckSpaceLeft(const Core::Numeric& more) const {
	return DissectingImpl::SpaceLeft(run.CurrentData(), currentBit, more);
}

std::vector<std::shared_ptr<ProtocolInstance>>& ConstDissecting::TakeProtocolInstances() {
	// Callers move out of the list they are given; hand each call a list that is empty again.
	thread_local std::vector<std::shared_ptr<ProtocolInstance>> empty;
	empty.clear();
	return empty;
}

} // namespace Dissector
