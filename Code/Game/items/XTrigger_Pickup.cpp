/*
 * Creates collectable items for map triggers and remembers which have been taken. Init turns the
 * trigger type into a pickup id, Activate refuses a collected pickup or one whose item exists, and
 * SpawnItem builds the item, its handler and optional physics from the pickup's definition.
 * TrackItemPosition copies script time and, for physics pickups, the position back into the
 * trigger, where the state record and a later spawn find them. ProcessKind runs ProcessDormant at
 * intervals to clear the collected mark of respawning pickups.
 */
#include "Code/Game/items/XTrigger_Pickup.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"

namespace {

constexpr HashCode kNoId = 0xFFFFFFFFu;
constexpr int32_t kFirstType = 41, kLastType = 55, kGadgetType = 48;
constexpr HashCode kGadgetBase = 0x4800000E;
constexpr float kDegreesToRadians = 0.017453292f;

// Indexed by type minus 41, so the order must follow the type numbers: type 44 reads entry 3,
// 0x47000001. Entry 0 is not read, because type 41 goes to kChoiceIds.
constexpr HashCode kTypeIds[kLastType - kFirstType + 1] = {
    0,          0x4700000C, 0x47000016, 0x47000001, 0x47000002, 0x47000001, 0x47000023, 0x4700000D,
    0x47000025, 0x47000026, 0x47000027, 0x47000028, 0x47000029, 0x4700002A, 0x4700002C};
// Type 41: parameter word 0 picks one of eight.
constexpr HashCode kChoiceIds[8] = {0x4700000E, 0x4700000F, 0x47000010, 0x47000011,
                                    0x47000012, 0x47000014, 0x47000013, 0x47000015};

// Both types give pickup id 0x47000001 and differ in amount: type 44 takes it from word 0, type 46
// has a fixed 25. SpawnItem adds list bit 0x400 for them.
bool IsScrapType(int32_t type) { return type == 44 || type == 46; }

}  // namespace

const KWClassRecord XTrigger_Pickup::s_Class = {&XTrigger::s_Class, "XTrigger_Pickup", int32_t(sizeof(XTrigger_Pickup)),
                                                &XTrigger_Pickup::Create, nullptr};

void* XTrigger_Pickup::Create() { return CreateOf<XTrigger_Pickup>(); }

HashCode XTrigger_Pickup::PickupIdOfType(int32_t type, uint32_t word0)
{
    if (type < kFirstType || type > kLastType) return kNoId;
    // Word 0 outside the eight choices names no pickup (the table is never read past).
    if (type == kFirstType) return word0 < 8 ? kChoiceIds[word0] : kNoId;
    return kTypeIds[type - kFirstType];
}

int32_t XTrigger_Pickup::GetAmount() const
{
    switch (GetTypeId()) {
    // Word 0 of type 41 already chooses the pickup, so its amount sits in word 1.
    case 41: return int32_t(m_Parameters[1]);
    case 42:
    case 43:
    case 44:
    case 45: return int32_t(m_Parameters[0]);
    case 46: return 25;
    default: return 1;
    }
}

void XTrigger_Pickup::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    const int32_t type = GetTypeId();
    m_PickupId = PickupIdOfType(type, m_Parameters[0]);
    const XGameApp* app = XGameApp::Get();
    // The bonus depends on the level as well as the type; without an app the level is passed as
    // -1.
    const float bonus = GetPickupBonus(type, app ? HashCode(app->m_CurrentLevel) : kNoId);
    if (bonus != 0.0f) AddInnerRadius(bonus);
    m_Collected = 0;
}

XItem* XTrigger_Pickup::SpawnItem(uint32_t a, uint32_t b)
{
    (void)a, (void)b;
    if (m_PickupId == kNoId || m_PickupId == 0) return nullptr;
    XGameApp* app = XGameApp::Get();
    const XPickupDefinition* row = FindPickupDefinition(app ? app->GetPickupDefinitions() : nullptr, m_PickupId);
    if (!row) return nullptr;
    KWGeoFile* file = GetOrLoadFile(row->m_File);
    // The file's image is checked before an item is made. On failure Activate skips the base
    // activation and the trigger holds no item.
    if (!GetLoadedGeoImage(file)) return nullptr;
    const int32_t type = GetTypeId();
    // A fresh trigger, or one with OPT_AT_MAP_POSITION, spawns at its map place. Otherwise the
    // tracked position is used, so a physics pickup that moved comes back where it last lay.
    const bool atMap = (m_State & STATE_FRESH) || (m_Parameters[7] & OPT_AT_MAP_POSITION);
    const KWVector at = atMap ? m_Position : m_CurrentPosition;
    const float p[3] = {at.x, at.y, at.z};
    const auto entity = int32_t(ChoosePickupModel(row->m_Model, p, type, app->m_LevelKind, HashCode(app->m_CurrentLevel)));
    XItem* item = XGameItemEnv::CreateItem(file, entity, &XItemHandler_Pickup::s_Class);
    if (!item) return nullptr;
    item->m_HandlerWords[0] = XTriggerManager::CategoryOfClassRow(m_ClassRow);
    item->m_HandlerWords[1] = XTriggerManager::TypeIdOfClassRow(m_ClassRow);
    item->CullMode() = 1;
    item->CullResult() = 0;
    item->m_Position = at;
    // A random whole-degree heading from 0 to 359 in radians; 90 becomes about 1.571.
    item->m_Rotation = {0.0f, float(g_Random.Next() % 360u) * kDegreesToRadians, 0.0f, 0.0f};
    item->m_WorldValid = 0;
    item->SetOwnerTrigger(this);
    item->UpdateLocation(item->m_Position);
    if (KWItemAnimator* animator = CreateAnimator(file, entity)) item->AddAnimator(animator);
    item->SetFadeLevel(0.0f);
    item->SetCurrentFade(1.0f);

    if (auto* pickup = static_cast<XItemHandler_Pickup*>(item->m_pHandler)) {
        // For a gadget the low four bits of word 0 choose the handler's id, so 3 gives 0x48000011.
        // The trigger's own m_PickupId keeps the general 0x4700000D from the type table.
        pickup->m_PickupId = type == kGadgetType ? kGadgetBase + (m_Parameters[0] & 0xF) : m_PickupId;
        pickup->m_Amount = GetAmount();
        // This clearing must come before PICKUP_MODEL is added below, or it would wipe that flag
        // out.
        if (m_State & STATE_DORMANT_ACTIVATES) pickup->m_PickupFlags = 0;
        if ((uint32_t(entity) >> 24) == 0x02)
            pickup->m_PickupFlags |= XItemHandler_Pickup::PICKUP_MODEL;
        else
            pickup->CollectLabels(nullptr);
        // The time saved by TrackItemPosition goes back in, so a respawned item carries on from
        // it.
        pickup->SetScriptTime(m_ScriptTime);
        if (m_PickupId == XItemHandler_Pickup::kHealth || m_PickupId == XItemHandler_Pickup::kBigHealth)
            pickup->AddHealthGlow();
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, (m_Parameters[7] & OPT_PHYSICS) ? 1u : 0u, 20);
    SetItemListMask(item, IsScrapType(type) ? 0x1410u : 0x1010u);
    if (m_Parameters[7] & OPT_PHYSICS) {
        if (auto* physics = static_cast<XItemPhysics*>(CreatePhysics(item, &XItemPhysics::s_Class))) {
            physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
            physics->m_Gravity = 9.8f;
            // Starting with equal positions keeps the physics from seeing a jump from an earlier
            // value.
            physics->m_PreviousPosition = item->m_Position;
        }
    }
    if (app) app->AddToFileList(row->m_File);
    m_pItem = item;
    return item;
}

void XTrigger_Pickup::Activate()
{
    if (GetTypeId() == kGadgetType && g_PlayerHandler) {
        const int32_t r = g_PlayerHandler->m_Upgrades.CanAdd(kGadgetBase + (m_Parameters[0] & 0xF), 1);
        // A CanAdd answer other than 1 or 4 marks the gadget as collected, so no item is made for
        // it.
        if (r != 1 && r != 4) m_Collected = 1;
    }
    if (m_Collected || m_pItem || m_PickupId == 0) return;
    if (SpawnItem(0, 0)) XTrigger::Activate();
}

uint32_t XTrigger_Pickup::ProcessKind()
{
    // The counter rises before the test, so the first dormant step falls on call 30, not on the
    // first call.
    if (++m_ProcessCount % 30 == 0) return ProcessDormant();
    return kNothing;
}

uint32_t XTrigger_Pickup::ProcessDormant()
{
    // An item still in place stops the step here, so the collected mark is cleared only for a
    // pickup that has no item.
    if (m_pItem || !(m_Parameters[7] & OPT_RESPAWN) || !g_PlayerHandler) return kNothing;
    XGameApp* app = XGameApp::Get();
    if (g_PlayerHandler->m_Pickups.GetCount(m_PickupId) == 0 &&
        FindPickupDefinition(app ? app->GetPickupDefinitions() : nullptr, m_PickupId)) {
        RemoveItem(true);
        m_Collected = 0;
    }
    return kNothing;
}

uint32_t XTrigger_Pickup::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_RESET) m_Collected = 0;
    return kNothing;
}

void XTrigger_Pickup::TrackItemPosition()
{
    const XItem* item = m_pItem;
    if (!item) return;
    // The handler's kind is checked before the cast, since the script time exists only in a pickup
    // handler.
    if (IsKindOf(item->m_pHandler, &XItemHandler_Pickup::s_Class))
        m_ScriptTime = static_cast<const XItemHandler_Pickup*>(item->m_pHandler)->m_Labels.m_ScriptTime;
    if (m_Parameters[7] & OPT_PHYSICS) m_CurrentPosition = item->m_Position;
}

int32_t XTrigger_Pickup::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateRecordSize);
    PutStateBlock(block);
    // The collected mark takes the last word, bytes 24 to 27 of the 28-byte record; LoadState must
    // read the same offset.
    block.PutWord(24, m_Collected);
    return block.Append(buffer);
}

bool XTrigger_Pickup::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateRecordSize);
    // A failed read returns before anything is taken from the block, leaving the trigger's fields
    // as they were.
    if (!block.Read(buffer, size, "XTrigger_Pickup")) return false;
    TakeStateBlock(block);
    m_Collected = uint8_t(block.Word(24));
    // The record is read and taken in full even with this option; script time, collected mark and
    // position are then put back to their starting values.
    if (m_Parameters[7] & OPT_IGNORE_SAVED) {
        m_ScriptTime = 0.0f;
        m_Collected = 0;
        m_CurrentPosition = m_Position;
    }
    return true;
}
