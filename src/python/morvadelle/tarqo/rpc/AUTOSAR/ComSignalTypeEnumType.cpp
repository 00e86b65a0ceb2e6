#include "python/Casters.h"
#include "python/morvadelle/tarqo/rpc/ProtobufEnum.h"

#include "morvadelle/tarqo/rpc/AUTOSAR/Com.pb.h"

namespace tq {

void register_morvadelle_tarqo_rpc_AUTOSAR_ComSignalTypeEnumType(const NamespaceLookup& lookup) {
	BindProtobufEnum<morvadelle::tarqo::rpc::AUTOSAR::ComSignalTypeEnumType>(lookup);
}

} // namespace tq
