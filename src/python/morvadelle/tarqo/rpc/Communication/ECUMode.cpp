#include "python/Casters.h"
#include "python/morvadelle/tarqo/rpc/ProtobufEnum.h"

#include "morvadelle/tarqo/rpc/Communication/ECU.pb.h"

namespace tq {

void register_morvadelle_tarqo_rpc_Communication_ECUMode(const NamespaceLookup& lookup) {
	BindProtobufEnum<morvadelle::tarqo::rpc::Communication::ECUMode>(lookup);
}

} // namespace tq
