// Construction, copying and destruction of the CAN and J1939 call tables, kept apart from the
// other tables so that the tables compile in parallel.
#include "AUTOSAR/Classic/CanIfLinkScope.h"
#include "AUTOSAR/Classic/CanLinkScope.h"
#include "AUTOSAR/Classic/CanNmLinkScope.h"
#include "AUTOSAR/Classic/CanSMLinkScope.h"
#include "AUTOSAR/Classic/CanTSynLinkScope.h"
#include "AUTOSAR/Classic/CanTpLinkScope.h"
#include "AUTOSAR/Classic/CanTrcvLinkScope.h"
#include "AUTOSAR/Classic/J1939NmLinkScope.h"
#include "AUTOSAR/Classic/J1939TpLinkScope.h"

namespace AUTOSAR::Classic {

#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanIfLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanNmLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanSMLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanTSynLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanTpLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanTrcvLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/J1939NmLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/J1939TpLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"

} // namespace AUTOSAR::Classic
