#include "python/Casters.h"
#include "python/morvadelle/tarqo/rpc/ProtobufEnum.h"

#include "morvadelle/tarqo/rpc/Communication/Socket.pb.h"

namespace tq {

void register_morvadelle_tarqo_rpc_Communication_SoAdPduHeaderLengthEncodingEnumType(const NamespaceLookup& lookup) {
	BindProtobufEnum<morvadelle::tarqo::rpc::Communication::SoAdPduHeaderLengthEncodingEnumType>(lookup);
}

} // namespace tq
