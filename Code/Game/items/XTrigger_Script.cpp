/*
 * Creates a scripted item from the option word and carries the script time between the trigger and
 * the item's handler. Tracking copies the time out of the handler into the trigger, and item
 * creation hands it back, so a newly made item resumes where the previous one stopped. The handler
 * is reached through a class check each time, since the item may be missing or have a handler of
 * another kind.
 */
#include "Code/Game/items/XTrigger_Script.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"

namespace {

XItemHandler_Script* ScriptHandler(const XItem* item)
{
    KWItemHandler* handler = item ? item->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_Script::s_Class) ? static_cast<XItemHandler_Script*>(handler) : nullptr;
}

}  // namespace

const KWClassRecord XTrigger_Script::s_Class = {&XTrigger::s_Class, "XTrigger_Script", int32_t(sizeof(XTrigger_Script)),
                                                &XTrigger_Script::Create, nullptr};

void* XTrigger_Script::Create() { return CreateOf<XTrigger_Script>(); }

void XTrigger_Script::Activate() { ActivateScriptItem(&XItemHandler_Script::s_Class); }

void XTrigger_Script::ActivateScriptItem(const KWClassRecord* handlerClass)
{
    if (m_pItem) return;
    const uint32_t options = m_Parameters[0];
    XItem* item = CreateItem(nullptr, handlerClass, (options & OPT_LIST2) ? 2u : 0u,
                             (options & OPT_GAME_LIST) ? 0x800u : 0u, 20);
    // On failure m_pItem is still null, so a later activation tries again.
    if (!item) return;
    m_pItem = item;
    if (options & OPT_LIGHT) LightItem(item);
    XItemHandler::InstallScriptCallbacks(item->GetFirstAnimator());
    XTrigger::Activate();
}

void XTrigger_Script::TrackItemPosition()
{
    // Without a script handler the last known time stays in the trigger rather than being reset.
    if (const XItemHandler_Script* handler = ScriptHandler(m_pItem)) m_ScriptTime = handler->m_Labels.m_ScriptTime;
    XTrigger::TrackItemPosition();
}

bool XTrigger_Script::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    return ReadStateBlock(buffer, size, "XTrigger_Script");
}

void XTrigger_Script::OnScriptNotify()
{
    // This just marks the outputs as pending; nothing is sent from here.
    if (m_Parameters[0] & OPT_NOTIFY) m_State |= STATE_OUTPUTS_PENDING;
}

void XTrigger_Script::OnItemCreated(XItem* item)
{
    XItemHandler_Script* handler = ScriptHandler(item);
    if (!handler) return;
    KWItemAnimator* first = item->GetFirstAnimator();
    // Labels are collected before the time is set, so the handler already knows them when it is
    // moved to the saved time.
    if (IsKindOf(first, &KWItemAnimator_Script::s_Class)) handler->CollectLabels(static_cast<KWItemAnimator_Script*>(first));
    handler->SetScriptTime(m_ScriptTime);
}
