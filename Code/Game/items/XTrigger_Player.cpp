/*
 * Places the player at the requested level entry and brings back the stored condition. Activate
 * acts when this trigger is that entry and no valid player item exists: SpawnItem builds the
 * chosen variant and fills g_PlayerItem and g_PlayerHandler, RestorePlayerState applies inventory,
 * health, energy and weapon, and SetUpCamera turns the camera on the new item. That order matters,
 * because the later steps read what SpawnItem and Activate have set. A message instead records
 * this entry with the manager and starts a state gather.
 */
#include "Code/Game/items/XTrigger_Player.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/world/KWGeoFile.h"

#include <cmath>
#include <numbers>

const KWClassRecord XTrigger_Player::s_Class = {&XTrigger::s_Class, "XTrigger_Player", int32_t(sizeof(XTrigger_Player)),
                                                &XTrigger_Player::Create, nullptr};

namespace {

constexpr HashCode kNoPath = 0x0B000000;
// Continue-point variables: the stored position, health fraction, gadget energy, weapon.
constexpr HashCode kPositionVariables[3] = {0x58000003, 0x58000004, 0x58000005};
constexpr HashCode kHealthVariable = 0x58000027, kEnergyVariable = 0x58000028, kWeaponVariable = 0x58000029;
constexpr HashCode kNoUpgrade = 0x48000000;
constexpr HashCode kPlayerEntity = 0x0300000E, kFinalBossEntity = 0x03000014;
constexpr int32_t kNoEntity = -1;
// The player item's lists: environment lists 0 and 2 at priority 100; game lists.
constexpr uint32_t kEnvLists = 5, kGameLists = 0x1801;
constexpr uint8_t kPriority = 100;
// The young player's control mode.
constexpr uint8_t kYoungControlMode = 5;

// The row chooses the file and handler class, the entity is what CreateItem takes from that file
// (-1 for the ball kinds), and the preset goes to the camera in SetUpCamera.
struct Variant {
    int32_t row;
    int32_t entity;
    int32_t cameraPreset;
};
// By word 1 (0-5).
constexpr Variant kVariants[6] = {
    {XPlayerVariantTable::ROW_PLAYER, int32_t(kPlayerEntity), 1},
    {XPlayerVariantTable::ROW_BALL, kNoEntity, 14},
    {XPlayerVariantTable::ROW_BALL_RACE, kNoEntity, 17},
    {XPlayerVariantTable::ROW_BALL_CHASE, kNoEntity, 19},
    {XPlayerVariantTable::ROW_YOUNG, int32_t(kPlayerEntity), 27},
    {XPlayerVariantTable::ROW_FINAL_BOSS, int32_t(kFinalBossEntity), 1},
};

bool IsBallRow(int32_t row)
{
    // The range test needs the ball rows to stay next to each other in the table, from ROW_BALL to
    // ROW_BALL_CHASE.
    return row >= XPlayerVariantTable::ROW_BALL && row <= XPlayerVariantTable::ROW_BALL_CHASE;
}

}  // namespace

void* XTrigger_Player::Create() { return CreateOf<XTrigger_Player>(); }

void XTrigger_Player::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)record, (void)zoneCode, (void)mapIndex;
    m_State = (m_State & ~STATE_FADE_KEEPS_ITEM) | STATE_LATCHED;
}

void XTrigger_Player::Latch()
{
    m_State = (m_State & ~STATE_FADE_KEEPS_ITEM) | STATE_LATCHED;
    // Of all entries, just the one the level starts from may set the manager's reference position;
    // another would overwrite it with a place the player is not at.
    if (!IsRunningEntry() || !m_pManager) return;
    m_pManager->m_ReferencePosition[0] = m_Position.x;
    m_pManager->m_ReferencePosition[1] = m_Position.y;
    m_pManager->m_ReferencePosition[2] = m_Position.z;
    m_pManager->m_ReferencePosition[3] = m_Position.w;
}

bool XTrigger_Player::IsRunningEntry() const
{
    const XGameApp* app = XGameApp::Get();
    // Without an app the requested entry counts as 0, so a trigger whose word 0 is 0 matches.
    return int32_t(m_Parameters[0]) == (app ? app->m_RequestedEntry : 0);
}

int32_t XTrigger_Player::GetVariant() const
{
    const auto word = int32_t(m_Parameters[1]);
    // Words outside 0 to 5 become variant 0, which keeps each lookup in kVariants within its six
    // rows. Read as signed, 0xFFFFFFFF is -1 and is caught by the lower test.
    return word >= 0 && word <= 5 ? word : 0;
}

KWVector XTrigger_Player::PlacePosition(int32_t row) const
{
    // The final boss variant takes the map position as it is, before stored positions are
    // considered.
    if (row == XPlayerVariantTable::ROW_FINAL_BOSS) return m_Position;
    KWVector at = m_Position;
    const XGameApp* app = XGameApp::Get();
    // The stored position serves a trigger that is not the running entry, outside a replay. Each
    // coordinate falls back to the map position by itself when its variable is not set.
    if (!IsRunningEntry() && !(app && app->m_Replay)) {
        const XContinuePointManager& cp = g_ContinuePointManager;
        at = {cp.GetVariableFloat(kPositionVariables[0], m_Position.x),
              cp.GetVariableFloat(kPositionVariables[1], m_Position.y),
              cp.GetVariableFloat(kPositionVariables[2], m_Position.z), 0.0f};
    }
    // The lift comes last, so it applies to a stored position as well as to the map position.
    if (IsBallRow(row)) at.y += kBallLift;
    return at;
}

XItem* XTrigger_Player::SpawnItem(uint32_t a, uint32_t b)
{
    (void)a, (void)b;
    // One player at a time: a set g_PlayerItem blocks the spawn, which is why Activate clears a
    // pointer that no longer validates before calling this.
    if (g_PlayerItem) return nullptr;
    const Variant& variant = kVariants[GetVariant()];
    const XPlayerVariantRow& row = XPlayerVariantTable::GetRow(variant.row);
    KWGeoFile* file = GetOrLoadGeoFile(row.m_File, "XTrigger_Player");
    // A file that cannot be had (yet) gives no player; a later activation retries.
    if (!GetLoadedGeoImage(file)) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, variant.entity, row.m_HandlerClass);
    if (!item) return nullptr;
    item->m_HandlerWords[0] = XTriggerManager::CategoryOfClassRow(m_ClassRow);
    item->m_HandlerWords[1] = XTriggerManager::TypeIdOfClassRow(m_ClassRow);
    const float heading = m_Rotation.y;
    item->m_Position = PlacePosition(variant.row);
    item->m_Rotation = {0.0f, heading, 0.0f, 0.0f};
    item->m_WorldValid = 0;
    item->SetOwnerTrigger(this);

    auto* player = IsKindOf(item->m_pHandler, &XItemHandler_Player::s_Class)
                       ? static_cast<XItemHandler_Player*>(item->m_pHandler)
                       : nullptr;
    const bool ball = IsBallRow(variant.row);
    if (ball) {
        // The ball handler sets itself up from the item, so the item's position and rotation must
        // already be written. The ball variants get no character physics here.
        if (IsKindOf(player, &XItemHandler_PlayerBall::s_Class)) {
            auto* ball = static_cast<XItemHandler_PlayerBall*>(player);
            ball->PlaceOnItem();
            ball->m_StartHeading = heading;
            ball->RefreshOrientation();
        }
    } else if (auto* physics = static_cast<XItemPhysics*>(CreatePhysics(item, &XItemPhysics_Character::s_Class))) {
        const bool finalBoss = variant.row == XPlayerVariantTable::ROW_FINAL_BOSS;
        constexpr uint16_t kFloatFlags = XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
        // The final boss variant floats: both flags are set and gravity is 0. The other variants
        // reaching this line have both flags cleared and fall with kGravity.
        physics->m_Flags = finalBoss ? physics->m_Flags | kFloatFlags : physics->m_Flags & ~kFloatFlags;
        physics->m_Gravity = finalBoss ? 0.0f : kGravity;
        physics->m_Flags2 |= 0x20;
        // The previous position starts equal to the spawn position, so the first step does not
        // read the placement as movement.
        physics->m_PreviousPosition = item->m_Position;
    }

    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kEnvLists, kPriority);
    SetItemListMask(item, kGameLists);
    if (!ball && player) {
        player->m_Young = variant.row == XPlayerVariantTable::ROW_YOUNG ? 1 : 0;
        if (player->m_Young)
            if (XGameApp* app = XGameApp::Get()) app->SetHealthBarStyle(kYoungControlMode);
    }
    if (IsKindOf(item->m_pHandler, &XItemHandler_Character::s_Class))
        static_cast<XItemHandler_Character*>(item->m_pHandler)->OnSkinChanged(0);

    g_PlayerItem = item;
    // This may be null when the handler is not a player handler; RestorePlayerState checks for
    // that.
    g_PlayerHandler = player;
    if (!ball)
        if (XGameView* view = XGameView::GetCurrent()) view->m_ProjectorSnap = 1;
    return item;
}

void XTrigger_Player::Activate()
{
    // An item that no longer validates counts as gone, so the player is built again; a valid one
    // is left alone.
    if (IsRunningEntry() && !g_GameItemEnv.ValidateItem(g_PlayerItem)) {
        g_PlayerItem = nullptr;
        m_pItem = SpawnItem(0, 0);
        if (m_pItem) {
            RestorePlayerState(m_pItem);
            SetUpCamera();
        }
    }
    // The base activation runs in each case, even for other entries or after a failed spawn.
    XTrigger::Activate();
}

void XTrigger_Player::RestorePlayerState(XItem* item)
{
    item->SetFadeLevel(1.0f);
    item->SetCurrentFade(1.0f);
    item->UpdateLocation(item->m_Position);
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    XGameApp* app = XGameApp::Get();
    // The inventory must be filled before the weapon step at the end, which selects a weapon only
    // if its count is at least 1.
    if (app) app->ApplyContinuePointInventory(player);
    player->CreateWatchBot();

    // A loaded game that chose another level than its continue point's, on a full load,
    // starts fresh.
    const bool fresh = app && app->m_Replay && app->m_FullLoad;
    const XContinuePointManager& cp = g_ContinuePointManager;
    // Health is stored as a share of the maximum, so 0.5 with a maximum of 200 gives 100. The
    // present share is the fallback when nothing is stored, and a maximum of 0 gives 0 instead of
    // a division by zero.
    const float current = player->m_MaxHealth != 0.0f ? player->m_Health / player->m_MaxHealth : 0.0f;
    const float fraction = fresh ? 1.0f : cp.GetVariableFloat(kHealthVariable, current);
    const float energy = fresh ? 1.0f : cp.GetVariableFloat(kEnergyVariable, player->m_Energy);
    player->m_Health = fraction * player->m_MaxHealth;
    player->SetEnergy(energy);

    const HashCode weapon = cp.GetVariable(kWeaponVariable, 0xFFFFFFFFu);
    // 0xFFFFFFFF is the fallback passed just above, so it means that no weapon was stored.
    if (weapon == 0xFFFFFFFFu || weapon == kNoUpgrade) return;
    XInventoryTable* table = player->GetInventoryTable(weapon);
    if (table && table->GetCount(weapon) >= 1) player->SelectWeapon(weapon, 1);
}

void XTrigger_Player::SetUpCamera()
{
    XItemHandler_Camera* camera = g_CameraHandler;
    // Without a camera item and handler nothing is set up, and the player still stands.
    if (!g_CameraItem || !camera) return;
    camera->SetTargetItem(m_pItem);
    if (m_pManager) {
        m_pManager->ProcessTriggersOfType(kCameraValuesType);
        m_pManager->ProcessTriggersOfType(kCameraMarkerType);
    }
    camera->SelectModePreset(1, kVariants[GetVariant()].cameraPreset);
    // The first linked camera marker gives the follow mode its start heading.
    const KWTrigger* marker = nullptr;
    // The loop ends at the first match, so with several linked markers the lowest link index wins.
    for (int32_t i = 0; i < kLinkCount && !marker; ++i)
        if (GetLink(i) && GetLink(i)->GetTypeId() == kCameraMarkerType) marker = GetLink(i);
    if (marker) {
        const float dx = m_Position.x - marker->m_Position.x, dz = m_Position.z - marker->m_Position.z;
        // The heading points from the marker to the player: a marker 10 units lower in z and level
        // in x gives atan2(0, 10) = 0. The added full turn moves the range of -pi to pi up to pi
        // to 3 pi, so the heading stays positive and apart from the -1 passed below.
        camera->SetFollowPath(std::atan2(dx, dz) + 2.0f * std::numbers::pi_v<float>, false, false, false, kNoPath);
    }
    camera->SetMode(1, 0, 0);
    // The heading has to be in place when SetMode runs and is replaced by -1 right after, so it
    // serves just the start of the mode.
    if (marker) camera->SetFollowPath(-1.0f, false, false, false, kNoPath);
}

uint32_t XTrigger_Player::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)message, (void)sender;
    // The message value is not looked at. While a gather is under way further messages are
    // dropped, so the stored entry does not change in the middle of it.
    if (!m_pManager || g_ContinuePointManager.IsGathering()) return kNothing;
    const float position[4] = {m_Position.x, m_Position.y, m_Position.z, m_Position.w};
    // The entry is stored before the gather starts, with the trigger's map position and not the
    // player's present one.
    m_pManager->StoreLevelEntry(int32_t(m_Parameters[0]), position, GetCurrentLevelCode(), 1, 0);
    m_pManager->StartStateGather(0);
    return kNothing;
}

void XTrigger_Player::AddResourceFiles(GrowableArray<HashCode>& files)
{
    // Triggers for other entries add nothing, so the list holds the files of the variant that will
    // be spawned.
    if (!IsRunningEntry()) return;
    const int32_t variant = GetVariant();
    if (variant < 1) {
        files.Add(XPlayerVariantTable::GetWatchBotFile());
        files.Add(XPlayerVariantTable::GetPlayerFile());
    } else {
        // The row is counted from the variant and not looked up in kVariants: variant 1 reads row
        // 2. The table order and the numbering of word 1 must therefore stay in step.
        files.Add(XPlayerVariantTable::GetRow(variant + 1).m_File);
    }
}
