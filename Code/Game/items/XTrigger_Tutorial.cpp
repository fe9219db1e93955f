/*
 * Steps through a table of tutorial rows, playing the scripts of each on a linked cutscene
 * trigger. The first MSG_ON starts it, and UpdateRange then takes each row through intro, waiting,
 * an optional reminder and outro. Wait decides when a row is done, from the player's state or a
 * further message.
 */
#include "Code/Game/items/XTrigger_Tutorial.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/player/XItemHandler_Player.h"

const KWClassRecord XTrigger_Tutorial::s_Class = {&XTrigger::s_Class, "XTrigger_Tutorial",
                                                  int32_t(sizeof(XTrigger_Tutorial)), &XTrigger_Tutorial::Create,
                                                  nullptr};

const XTrigger_Tutorial::Row XTrigger_Tutorial::s_Rows[kRowCount] = {
    {1, 0, 3, 0, 0x040000EA, 0x040000EB, 0x040000EC},
    {0, 1, 3, 60, -1, 0x040001E1, -1},
    {0, 1, 3, 120, 0x04000122, 0x04000124, 0x04000123},
};

void* XTrigger_Tutorial::Create() { return CreateOf<XTrigger_Tutorial>(); }

void XTrigger_Tutorial::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_Step = STEP_INTRO;
    m_Started = m_Finished = m_NextRequested = m_StepIndex = m_Countdown = 0;
    m_State |= STATE_LATCHED;
}

uint32_t XTrigger_Tutorial::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_ON) {
        if (m_Started)
            m_NextRequested = 1;
        else
            m_Started = 1;
    }
    return kNothing;
}

void XTrigger_Tutorial::StartCountdown(int32_t frames)
{
    if (m_Step != STEP_WAITING) return;
    // The counter is a byte, so frames must not exceed 255: 300 would be stored as 44. Zero goes
    // straight to the reminder.
    if (frames != 0)
        m_Countdown = uint8_t(frames);
    else
        m_Step = STEP_REMINDER;
}

void XTrigger_Tutorial::Play(int32_t script)
{
    auto* cutscene = static_cast<XTrigger_Cutscene*>(FindLinkOfClass(&XTrigger_Cutscene::s_Class, nullptr));
    // Returning here does not hold the tutorial up, since UpdateRange changes the step regardless.
    if (!cutscene || script == kNoScript || script == kBareScript) return;
    cutscene->SetOverrideScript(script);
    if (m_pManager) m_pManager->SendMessage(cutscene, kPlayMessage, this);
}

uint32_t XTrigger_Tutorial::UpdateRange(int32_t band, float distanceSq)
{
    (void)band, (void)distanceSq;
    if (!m_Started || m_Finished || m_StepIndex >= kRowCount) return kNothing;
    // A menu or pause on top of the mode stack holds the tutorial.
    if (const XGameApp* app = XGameApp::Get(); app && app->GetTopMode() != 0) return kNothing;
    const Row& row = s_Rows[m_StepIndex];
    switch (m_Step) {
    case STEP_INTRO:
        Play(row.m_Intro);
        m_Countdown = 0;
        m_Step = STEP_WAITING;
        break;
    case STEP_WAITING: Wait(row); break;
    case STEP_REMINDER:
        Play(row.m_Reminder);
        m_Step = STEP_WAITING;
        break;
    case STEP_OUTRO:
        Play(row.m_Outro);
        m_Step = STEP_INTRO;
        // The index is compared before it is incremented, so the outro of the last row finishes
        // the tutorial.
        if (m_StepIndex++ == kRowCount - 1) m_Finished = 1;
        break;
    default: break;
    }
    return kNothing;
}

void XTrigger_Tutorial::Wait(const Row& row)
{
    // A count of 60 reaches the reminder on the 60th waiting pass; passes held by a menu do not
    // count.
    if (m_Countdown != 0 && --m_Countdown == 0) {
        m_Step = STEP_REMINDER;
        return;
    }
    XItemHandler_Player* player = g_PlayerHandler;
    if (row.m_Kind == 1) {
        if (row.m_Condition != kCondition || !player) return;
        // A weapon waiting to be switched to counts before the current one, and -1 means none is
        // waiting.
        const int32_t weapon = player->m_WaitingWeaponId != -1 ? player->m_WaitingWeaponId : player->m_CurrentWeaponId;
        if (HashCode(weapon) == kGadget) m_Step = STEP_OUTRO;
    } else if (row.m_Kind == 0) {
        if (row.m_Mode == 1 && row.m_Condition == kCondition && player) {
            // Holding any scrap cancels the countdown. Otherwise it starts only when none is
            // running, so it is not restarted on each pass, and it begins again after a reminder.
            XInventoryTable* pickups = player->GetInventoryTable(kScrap);
            if (pickups && pickups->GetCount(kScrap) > 0)
                m_Countdown = 0;
            else if (m_Countdown == 0)
                StartCountdown(row.m_Countdown);
        }
        if (m_NextRequested) {
            // Cleared so that one message does not also end the next row.
            m_NextRequested = 0;
            m_Step = STEP_OUTRO;
        }
    }
}
