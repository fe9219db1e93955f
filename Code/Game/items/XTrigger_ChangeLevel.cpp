/*
 * Turns an on message into a restart of the running level or a departure to another one. Either
 * way the entry is stored with the trigger manager first, and only then do the two paths part.
 */
#include "Code/Game/items/XTrigger_ChangeLevel.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XTriggerManager.h"

const KWClassRecord XTrigger_ChangeLevel::s_Class = {&XTrigger::s_Class, "XTrigger_ChangeLevel",
                                                     int32_t(sizeof(XTrigger_ChangeLevel)),
                                                     &XTrigger_ChangeLevel::Create, nullptr};

void* XTrigger_ChangeLevel::Create() { return CreateOf<XTrigger_ChangeLevel>(); }

bool XTrigger_ChangeLevel::IsExit() const
{
    return GetTargetLevel() != GetCurrentLevelCode() || (m_Parameters[2] & kCountsAsExit);
}

uint32_t XTrigger_ChangeLevel::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    const HashCode level = GetTargetLevel();
    // Both codes for no target are turned away before anything is stored, so such a message
    // changes nothing.
    if (!(message & MSG_ON) || level == kNoLevel || level == 0xFFFFFFFFu) return kNothing;
    const float position[4] = {m_Position.x, m_Position.y, m_Position.z, m_Position.w};
    XTriggerManager& manager = m_pManager ? *m_pManager : g_TriggerManager;
    manager.StoreLevelEntry(GetTargetEntry(), position, level, 0, 0);
    // Without an app only the final request is skipped; the stored entry and the gather or
    // clearing still take place.
    XGameApp* app = XGameApp::Get();
    if (level == GetCurrentLevelCode()) {
        // A restart keeps the trigger states gathered now.
        manager.StartStateGather(0);
        if (app) app->RequestLevelChangeInMode(level, GetTargetEntry(), false);
    } else {
        // Leaving drops the stored files and trigger blocks, whereas a restart of the same level
        // keeps them.
        g_ContinuePointManager.ClearFileLists();
        g_ContinuePointManager.ClearTriggerBlocks();
        if (app) app->EndDemo(false);
    }
    return kNothing;
}
