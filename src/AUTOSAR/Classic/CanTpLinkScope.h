#pragma once
// The call table of the CanTp module (LinkScopeBase.h tells what a call table is).

#include "AUTOSAR/Classic/LinkScopeBase.h"

#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/CanTpLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTable.inc"
