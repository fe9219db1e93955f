#include "Code/Game/ai/XItemHandler_BossSewer.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"

#include <new>

const KWClassRecord XItemHandler_BossSewer::s_Class = {&XItemHandler_AI_Character::s_Class, "XItemHandler_BossSewer",
                                                       int32_t(sizeof(XItemHandler_BossSewer)),
                                                       &XItemHandler_BossSewer::Create, nullptr};

XItemHandler_BossSewer::XItemHandler_BossSewer()
{
    if (XGameApp* app = XGameApp::Get()) app->m_pSewerBoss = this;
}

XItemHandler_BossSewer::~XItemHandler_BossSewer()
{
    XGameApp* app = XGameApp::Get();
    if (app && app->m_pSewerBoss == this) app->m_pSewerBoss = nullptr;
}

void* XItemHandler_BossSewer::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossSewer));
    return mem ? new (mem) XItemHandler_BossSewer() : nullptr;
}

bool XItemHandler_BossSewer::StartFight(XTrigger_BossSewer* trigger)
{
    XTrigger_BossSewerCanon* cannons[kCannonCount] = {};
    int32_t found = 0;
    for (int32_t i = 0; trigger && i < KWTrigger::kLinkCount && found < kCannonCount; ++i) {
        KWTrigger* link = trigger->GetLink(i);
        if (IsKindOf(link, &XTrigger_BossSewerCanon::s_Class))
            cannons[found++] = static_cast<XTrigger_BossSewerCanon*>(link);
    }
    XStandInLog::Note("BossSewerStartFight", uint32_t(found));
    if (found < kCannonCount) return false;
    for (XTrigger_BossSewerCanon* cannon : cannons) {
        cannon->m_pBossTrigger = trigger;
        cannon->ResetCanon();
    }
    m_HealthByte = 10;
    m_FightState = FIGHT_STARTED;
    return true;
}

void XItemHandler_BossSewer::EndFight(int32_t flag)
{
    m_FightState = FIGHT_NONE;
    XStandInLog::Note("BossSewerEndFight", uint32_t(flag));
}

void XItemHandler_BossSewer::ReturnToMachine()
{
    m_FightState = FIGHT_AT_MACHINE;
    XStandInLog::Note("BossSewerReturnToMachine");
}
