#pragma once
// The player's mission table.
#include "Code/Game/app/XMissionTable.h"

class XPlayerMissionTable : public XMissionTable {};
