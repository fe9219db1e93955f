#include "Code/Game/ai/XAIManager.h"

#include "Code/Game/app/XStandInLog.h"
#include "Kordwell/core/KWStaticOrder.h"

KW_STATIC_ORDER(KW_PRIO_GAME_TABLES) XAIManager g_AIManager;

void XAIManager::Update() { XStandInLog::Note("AIUpdate"); }

void XAIManager::CollectAvoidTriggers() { XStandInLog::Note("AICollectAvoid"); }

void XAIManager::ClearAvoidTriggers() { XStandInLog::Note("AIClearAvoid"); }
