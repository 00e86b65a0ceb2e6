#pragma once
// The call table of the WEth module (LinkScopeBase.h tells what a call table is).

#include "AUTOSAR/Classic/LinkScopeBase.h"

#define TARQO_LINK_TABLE_DEF "AUTOSAR/Classic/WEthLinkScope.def"
#include "AUTOSAR/Classic/LinkScopeTable.inc"
