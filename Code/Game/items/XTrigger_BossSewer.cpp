/*
 * Spawns the sewer boss once and passes fight messages on to its handler. Distance and messages
 * both come through Activate, which does nothing while m_pItem is set, so the boss is not made
 * twice. Whether a message has an effect depends on the handler's own state, which this trigger
 * reads but does not change directly. The destructor unhooks the linked cannons, which hold a
 * plain pointer back to this trigger.
 */
#include "Code/Game/items/XTrigger_BossSewer.h"

#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

const KWClassRecord XTrigger_BossSewer::s_Class = {&XTrigger::s_Class, "XTrigger_BossSewer",
                                                   int32_t(sizeof(XTrigger_BossSewer)), &XTrigger_BossSewer::Create,
                                                   nullptr};

void* XTrigger_BossSewer::Create() { return CreateOf<XTrigger_BossSewer>(); }

XTrigger_BossSewer::~XTrigger_BossSewer()
{
    for (int32_t i = 0; i < kLinkCount; ++i) {
        // The pointer may be stale, so it is looked up in the manager's array by value before
        // IsKindOf reads through it.
        KWTrigger* link = GetLink(i);
        // An unload may have deleted the cannon already: only triggers still held by the
        // manager are touched.
        if (!link || (m_pManager && m_pManager->IndexOfTrigger(link) < 0)) continue;
        if (IsKindOf(link, &XTrigger_BossSewerCanon::s_Class))
            static_cast<XTrigger_BossSewerCanon*>(link)->m_pBossTrigger = nullptr;
    }
}

void XTrigger_BossSewer::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_State |= STATE_LATCHED;
}

XItemHandler_BossSewer* XTrigger_BossSewer::GetHandler() const
{
    KWItemHandler* handler = m_pItem ? m_pItem->m_pHandler : nullptr;
    return IsKindOf(handler, &XItemHandler_BossSewer::s_Class) ? static_cast<XItemHandler_BossSewer*>(handler)
                                                                : nullptr;
}

void XTrigger_BossSewer::Activate()
{
    if (!m_pItem) SpawnBoss();
}

bool XTrigger_BossSewer::SpawnBoss()
{
    if (!EnsureFileLoaded(kBossFile)) return false;
    KWGeoFile* file = GetGeoFile(kBossFile);
    // A file entry alone is not enough: the item needs the loaded image.
    if (!file || !file->GetImage()) return false;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(kBossEntity), &XItemHandler_BossSewer::s_Class);
    if (!item) return false;
    // Set this early because GetHandler below finds the handler through m_pItem.
    m_pItem = item;
    item->m_Flags |= KWPlacementItem::FLAG_POST_UPDATE;
    item->m_HandlerWords[0] = 1;
    item->m_HandlerWords[1] = 20;
    item->SetOwnerTrigger(this);
    item->m_Position = m_Position;
    item->m_WorldValid = 0;
    item->SetRotation(m_Rotation);
    XItemHandler_BossSewer* handler = GetHandler();
    // Physics is made only when the handler is the right one, so the single null test below covers
    // both failures.
    auto* physics = handler ? static_cast<XItemPhysics*>(XItemPhysics_Character::Create()) : nullptr;
    if (!physics) {
        delete item;  // the item's destructor clears this trigger's reference
        m_pItem = nullptr;
        return false;
    }
    // Clearing both flags leaves the boss under the gravity set on the next line.
    physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
    physics->m_Gravity = 9.8f;
    physics->m_PreviousPosition = item->m_Position;
    item->SetPhysics(physics);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 1, 50);
    SetItemListMask(item, 0x802);
    // Called last, when the item has its physics and is in the environment.
    handler->OnSpawned(nullptr);
    return true;
}

uint32_t XTrigger_BossSewer::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    XItemHandler_BossSewer* handler = GetHandler();
    if (message & MSG_ON) {
        // The active bit can be clear although the boss exists; Activate then returns without
        // spawning. The handler is fetched again because the first lookup was null if the boss has
        // only just been made.
        if (!(m_State & STATE_ITEM_ACTIVE)) {
            Activate();
            handler = GetHandler();
        }
        // A fight starts only from the initial state, so a repeated on message during a fight
        // returns kNothing.
        if (handler && handler->m_State == XItemHandler_BossSewer::STATE_INIT && handler->StartFight(this))
            return 0x10000000u;
    } else if (message & MSG_OFF) {
        if (handler && handler->m_State != XItemHandler_BossSewer::STATE_INIT) handler->EndFight();
        // Off is reported as handled even when there is no boss or no fight to end.
        return 0x20000000u;
    } else if (message & MSG_RESET) {
        if (handler) handler->ReturnToMachine();
    }
    return kNothing;
}
