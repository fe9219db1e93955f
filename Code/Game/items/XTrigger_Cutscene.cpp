/*
 * Carries a placed cut-scene from the trigger's side: deciding whether it starts the level, making
 * the item, handing the handler its skip, script and lighting settings, and tidying up when the
 * item goes. DecideEntry needs the links to be resolved, and the entry flag it sets decides
 * whether AddResourceFiles lists anything. Activate sets the shared playing bit in g_GameItemEnv,
 * and that bit turns away a second cut-scene. An override script is consumed once by Activate, or
 * dropped when the item is removed by script.
 */
#include "Code/Game/items/XTrigger_Cutscene.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudShop.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Cutscene.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_ChangeLevel.h"
#include "Code/Game/items/XTrigger_Load.h"
#include "Code/Game/items/XTrigger_Player.h"

const KWClassRecord XTrigger_Cutscene::s_Class = {&XTrigger_Script::s_Class, "XTrigger_Cutscene",
                                                  int32_t(sizeof(XTrigger_Cutscene)), &XTrigger_Cutscene::Create,
                                                  nullptr};

void* XTrigger_Cutscene::Create() { return CreateOf<XTrigger_Cutscene>(); }

void XTrigger_Cutscene::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    XTrigger_Script::Init(record, zoneCode, mapIndex);
    m_State |= STATE_DISABLED | STATE_LATCHED;
    m_OverrideScript = -1;
    m_LinkFlags = 0;
}

// Bits are only added to m_LinkFlags here, so a repeat run after a restore keeps those found
// earlier; Init is where they go back to 0.
void XTrigger_Cutscene::DecideEntry()
{
    XGameApp* app = XGameApp::Get();
    bool entry = app && app->m_CurrentState == XGameApp::kStateFrontEnd;
    const auto runningEntry = int32_t(g_ContinuePointManager.GetVariable(kEntryVariable, 0));
    for (int32_t i = 0; i < kLinkCount; ++i) {
        KWTrigger* link = GetLink(i);
        // With running entry 2, a linked player trigger whose word 0 is 2 makes this the entry
        // cut-scene; one holding 1 leaves the decision as it was.
        if (IsKindOf(link, &XTrigger_Player::s_Class) && int32_t(link->m_Parameters[0]) == runningEntry) entry = true;
        if (IsKindOf(link, &XTrigger_ChangeLevel::s_Class)) m_LinkFlags |= LINK_CHANGE_LEVEL;
        if (!(m_Parameters[3] & END_NO_FOLLOWER) && IsKindOf(link, &XTrigger_Cutscene::s_Class))
            m_LinkFlags |= LINK_CUTSCENE;
    }
    if (entry) {
        // The application holds a single start trigger, so when several cut-scenes qualify, the
        // last one to get here stays.
        if (app) app->m_pLevelStartTrigger = this;
        m_LinkFlags |= LINK_ENTRY;
    }
    m_State |= STATE_DISABLED | STATE_LATCHED;
}

void XTrigger_Cutscene::Enable()
{
    if (!(m_State & STATE_ITEM_ACTIVE)) m_State &= ~STATE_DISABLED;
}

bool XTrigger_Cutscene::IsShopInTheWay()
{
    XGameApp* app = XGameApp::Get();
    if (app && app->GetTopMode() == XGameApp::kModeShop) return true;
    // An open shop window alone does not block: it must also be active or be running the blocking
    // script.
    if (g_Hud && g_Hud->IsShopOpen()) return XHudShop::IsActive() || g_Hud->GetShopScript() == kBlockingShopScript;
    return false;
}

void XTrigger_Cutscene::Activate()
{
    if (g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateCutscenePlaying) return;
    if (IsShopInTheWay() || m_pItem) return;
    // The two options add up: with both bits set the mask is 2 | 4 = 6, with neither it is 0.
    const uint32_t envMask =
        ((m_Parameters[0] & OPT_ENV_LIST2) ? 2u : 0u) | ((m_Parameters[2] & CAST_ENV_LIST4) ? 4u : 0u);
    XItem* item = CreateItem(nullptr, &XItemHandler_Cutscene::s_Class, envMask, 0, 20);
    // On failure the playing bit is still clear and the override script still stored, so a later
    // call can try again with the same script.
    if (!item) return;
    m_pItem = item;
    item->SetFadeLevel(1.0f);
    KWItemHandler* base = item->m_pHandler;
    if (IsKindOf(base, &XItemHandler_Cutscene::s_Class)) {
        auto* handler = static_cast<XItemHandler_Cutscene*>(base);
        if (m_Parameters[0] & OPT_NO_SKIP) handler->m_Skippable = 0;
        const int32_t script = TakeOverrideScript();
        // Without an override the handler's pending script is left as it was.
        if (script != -1) handler->m_PendingScript = HashCode(script);
        handler->ProbeGroundAndLight();
        if (m_Parameters[2] & CAST_CUSTOM_LIT) item->m_RenderState.flags |= XItemHandler::RENDER_CUSTOM_LIT;
        g_GameItemEnv.m_StateFlags |= XGameItemEnv::kStateCutscenePlaying;
    }
    XTrigger::Activate();
}

int32_t XTrigger_Cutscene::TakeOverrideScript()
{
    const int32_t script = m_OverrideScript;
    m_OverrideScript = -1;
    return script;
}

void XTrigger_Cutscene::UpdatePosition()
{
    // The item is moved before TrackItemPosition, so that call works on an item already back at
    // the trigger's position.
    if ((m_Parameters[3] & END_BACK_TO_MAP) && m_pItem) {
        m_pItem->m_Position = m_Position;
        m_pItem->m_WorldValid = 0;
        KWItemHandler* handler = m_pItem->m_pHandler;
        if (IsKindOf(handler, &XItemHandler_Script::s_Class)) static_cast<XItemHandler_Script*>(handler)->SetScriptTime(0.0f);
    }
    TrackItemPosition();
    Disable();
}

void XTrigger_Cutscene::OnItemRemovedByScript()
{
    UnloadFile(0xFFFFFFFFu);
    m_OverrideScript = -1;
}

XItem* XTrigger_Cutscene::CreateItem(KWGeoFile* file, const KWClassRecord* handlerClass, uint32_t envListMask,
                                     uint32_t gameListMask, uint8_t priority)
{
    // The item has no animator of its own (the handler makes the script), is turned by
    // the trigger's heading alone and joins no game list unless asked.
    m_State |= STATE_SPAWNS_ITEM;
    XItem* item = XTrigger::CreateItem(file, handlerClass, envListMask, gameListMask, priority);
    if (!item) return nullptr;
    item->m_Rotation = {0.0f, m_Rotation.y, 0.0f, 0.0f};
    SetItemListMask(item, gameListMask);
    return item;
}

void XTrigger_Cutscene::AddResourceFiles(GrowableArray<HashCode>& files)
{
    // Depends on DecideEntry having run; before that the entry flag is clear and no file is added.
    if (!IsEntryCutscene()) return;
    for (int32_t i = 0; i < kLinkCount; ++i) {
        KWTrigger* link = GetLink(i);
        if (!IsKindOf(link, &XTrigger_Load::s_Class)) continue;
        const auto* load = static_cast<const XTrigger_Load*>(link);
        for (int32_t j = 1; j <= 7; ++j)
            if (load->GetFileId(j) != 0xFFFFFFFFu) files.Add(load->GetFileId(j));
    }
}

bool XTrigger_Cutscene::UnloadFile(HashCode code)
{
    (void)code;
    // The code argument plays no part, so callers may pass any value; the result is true even when
    // nothing was released.
    if (!(m_Parameters[0] & OPT_RELEASE_FILE)) return true;
    if (m_Config & KWTriggerRecord::kHasFile) XTrigger::UnloadFile(0xFFFFFFFFu);
    return true;
}

void XTrigger_Cutscene::SendToChangeLevel()
{
    KWTrigger* target = FindLinkOfClass(&XTrigger_ChangeLevel::s_Class, nullptr);
    if (target && m_pManager) m_pManager->SendMessage(target, 0x100, this);
}

void XTrigger_Cutscene::EnableNextCutscene()
{
    // The link flags and the no-follower option are not looked at here, so a caller that must
    // respect them has to test them first.
    KWTrigger* target = FindLinkOfClass(&XTrigger_Cutscene::s_Class, nullptr);
    if (target && m_pManager) m_pManager->SendMessage(target, MSG_ENABLE, this);
}
