#pragma once
// The player's mission table.
#include "Code/Game/XMissionTable.h"

class XPlayerMissionTable : public XMissionTable {};
