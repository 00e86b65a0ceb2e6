#include "python/Casters.h"
#include "python/morvadelle/tarqo/rpc/ProtobufEnum.h"

#include "morvadelle/tarqo/rpc/Communication/Connector.pb.h"

namespace tq {

void register_morvadelle_tarqo_rpc_Communication_Directions(const NamespaceLookup& lookup) {
	BindProtobufEnum<morvadelle::tarqo::rpc::Communication::Directions>(lookup);
}

} // namespace tq
