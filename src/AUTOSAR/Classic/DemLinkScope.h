#pragma once
// The call table of the Dem module (LinkScopeBase.h tells what a call table is).

#include "AUTOSAR/Classic/LinkScopeBase.h"

#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/DemLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTable.inc"
