// Construction, copying and destruction of the COM, routing, diagnostic and system call tables, kept apart from the
// other tables so that the tables compile in parallel.
#include "AUTOSAR/Classic/ComLinkScope.h"
#include "AUTOSAR/Classic/PduRLinkScope.h"
#include "AUTOSAR/Classic/IpduMLinkScope.h"
#include "AUTOSAR/Classic/DcmLinkScope.h"
#include "AUTOSAR/Classic/DemLinkScope.h"
#include "AUTOSAR/Classic/DetLinkScope.h"
#include "AUTOSAR/Classic/OsLinkScope.h"
#include "AUTOSAR/Classic/CddLinkScope.h"
#include "AUTOSAR/Classic/XcpLinkScope.h"

namespace AUTOSAR::Classic {

#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/ComLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/PduRLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/IpduMLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/DcmLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/DemLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/DetLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/OsLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CddLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"
#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/XcpLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTableDefinitions.inc"

} // namespace AUTOSAR::Classic
