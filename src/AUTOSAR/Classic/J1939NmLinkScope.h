#pragma once
// The call table of the J1939Nm module (LinkScopeBase.h tells what a call table is).

#include "AUTOSAR/Classic/LinkScopeBase.h"

#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/J1939NmLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTable.inc"
