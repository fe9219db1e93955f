/*
 * Gives non-player characters their behaviours at spawn, offers them to the player as interaction
 * targets and answers an interaction. OnSpawned turns the spawner's flags into controllers, with a
 * shorter path for seated characters. Each update runs the character first and then the offer; the
 * player handler's m_pInteractTarget, shared by all who offer, tells whether this character was
 * chosen. OnInteract weighs the spawner's flags against the player's mission state and ends in a
 * tutorial, a cutscene or a random remark. SayRemark sets m_Talking, by which a later offer knows
 * that it has a message to close.
 */
#include "Code/Game/ai/XItemHandler_Npc.h"

#include "Code/Game/ai/AI_FollowPath.h"
#include "Code/Game/ai/AI_Idle.h"
#include "Code/Game/ai/AI_PatrolNavMesh2.h"
#include "Code/Game/ai/AI_PeriodicIdle.h"
#include "Code/Game/ai/AI_TurnIdle.h"
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Distance.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/core/KWLittleEndian.h"

#include <cmath>
#include <numbers>

const KWClassRecord XItemHandler_Npc::s_Class =
    MonsterClassRecord<XItemHandler_Npc, XItemHandler_AI_Character>("XItemHandler_Npc");

namespace {

// Either value in a spawner's mission id means that there is no mission.
constexpr HashCode kNoMissionA = 0xFFFFFFFFu, kNoMissionB = 0x54000000;
// The physics flag that seated characters set on the game flags word beside the
// engine flag 0x4.
constexpr uint32_t kSeatedGameFlag = 0x4;

// The game-mode stack's top mode (0 when empty or without an application).
int32_t TopMode()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->GetTopMode() : 0;
}

}  // namespace

// Without this the player handler would keep pointing at the item after it is gone.
XItemHandler_Npc::~XItemHandler_Npc()
{
    // The item is being destroyed: its address is compared, not read as an item.
    if (g_PlayerHandler && static_cast<const void*>(g_PlayerHandler->m_pInteractTarget) == m_pOwner)
        g_PlayerHandler->m_pInteractTarget = nullptr;
}

XTrigger_NPC* XItemHandler_Npc::GetNpcSpawner() const
{
    XTrigger_AI_Character* spawner = GetSpawner();
    return IsKindOf(spawner, &XTrigger_NPC::s_Class) ? static_cast<XTrigger_NPC*>(spawner) : nullptr;
}

// ----- Spawning -----

void XItemHandler_Npc::AddPeriodicIdle(const HashCode* ids, int32_t count)
{
    // Counts the leading animations that the character has and stops at the first gap: if the
    // third of five is missing, n is 2 and the last two are not used either. With none, no
    // controller is added.
    int32_t n = 0;
    while (n < count && HasAnimationLink(ids[n])) ++n;
    if (n == 0) return;
    auto* idle = new AI_PeriodicIdle;
    idle->Setup(this, kIdleInterval, n, ids);
    AddController(idle, 0);
}

bool XItemHandler_Npc::ReadCharacterRow(int32_t row)
{
    XGameApp* app = XGameApp::Get();
    const XGeoFileHandle* table = app ? app->GetDataHandle(XGameApp::kCharacterTable) : nullptr;
    // Starting at -1 makes the range check refuse every row if the lookup leaves the count
    // unwritten.
    int32_t count = -1;
    const uint8_t* rows =
        table ? table->GetItemRecords(kNpcType - XItemHandler_Monster::kFirstTableType, kRowSize, count) : nullptr;
    if (!rows || row < 0 || row >= count) {
        XLogWarning("XItemHandler_Npc: no character table row %d for non-player characters\n", int(row));
        return false;
    }
    // The word at byte 4 of the row replaces all behaviour flags; on the failure path above they
    // keep their value.
    m_BehaviourFlags = ReadLittleEndian32(rows + size_t(row) * kRowSize + 4);
    return true;
}

void XItemHandler_Npc::OnSpawned(XTrigger_AI_Character* trigger)
{
    XItemHandler_AI_Character::OnSpawned(trigger);
    XTrigger_AI_Character* spawner = GetSpawner();
    if (!spawner) return;
    const uint32_t flags = spawner->GetExtraA();
    m_Static = (flags & NPC_STATIC) ? 1 : 0;
    // Seated characters return at the end of this block, so they get no path, wandering or turning
    // controller, and their behaviour flags are not read from the table.
    if (flags & NPC_SEATED) {
        auto* idle = new AI_Idle;
        idle->Setup(this, kSeatedIdle);
        idle->SetBasePriority(kSeatedIdlePriority);
        AddController(idle, 0);
        AddPeriodicIdle(kSeatedIdles, 2);
        SetGrounded(false);
        SetPhysicsFlag4(true);
        XItem* item = GetItem();
        if (auto* physics = item ? static_cast<XItemPhysics*>(item->m_pPhysics) : nullptr) {
            physics->m_Flags |= XItemPhysics::PHYS_UNCLAMPED;
            physics->m_GameFlags |= kSeatedGameFlag;
        }
        m_UsesNavMesh = 0;
        return;
    }
    AddPeriodicIdle(kIdles, 5);
    const HashCode path = spawner->GetPathId();
    if (XItemHandler_Monster::IsPathCode(path)) {
        auto* follow = new AI_FollowPath;
        follow->Setup(this, path, kPathSpeed);
        AddController(follow, 0);
    }
    if (flags & NPC_WANDERS) {
        auto* wander = new AI_PatrolNavMesh2;
        wander->Setup(this, kWanderValue);
        AddController(wander, 0);
    }
    // NPC_STATIC withholds only the turning controller here; a path or NPC_WANDERS still adds
    // movement to a static character.
    if (!m_Static) {
        auto* turn = new AI_TurnIdle;
        turn->Setup(this, kTurnEnterDistance, kTurnStayDistance);
        AddController(turn, 0);
    }
    ReadCharacterRow(spawner->GetVariant());
}

bool XItemHandler_Npc::MayTurnInPlace()
{
    XTrigger_AI_Character* spawner = GetSpawner();
    // Without a spawner there is no flag to forbid it, so turning is allowed.
    return !(spawner && (spawner->GetExtraA() & NPC_NO_TURN));
}

// ----- Per-frame update and the interaction offer -----

bool XItemHandler_Npc::UpdateActive()
{
    const bool result = UpdateCharacter();
    UpdateInteraction();
    return result;
}

bool XItemHandler_Npc::UpdateHidden()
{
    const bool result = UpdateCharacter();
    // Hidden characters make the same offer as active ones, after their own update.
    UpdateInteraction();
    return result;
}

void XItemHandler_Npc::UpdateInteraction()
{
    // While another mode is on top this returns before the offer, so m_InteractionActive and an
    // open remark stay as they are until mode 0 is back.
    if (!g_PlayerHandler || TopMode() != 0 || !IsInteractive()) return;
    if (XTrigger_AI_Character* spawner = GetSpawner()) OfferInteraction(spawner);
}

void XItemHandler_Npc::OfferInteraction(XTrigger_AI_Character* spawner)
{
    XItem* item = GetItem();
    XItemHandler_Player* player = g_PlayerHandler;
    if (!item) return;
    constexpr float kAnyFacing = std::numbers::pi_v<float>;
    // A linked distance trigger moves the centre of the offer to its own position. Its word holds
    // signed tenths: 25 gives 2.5, and a stored -25 gives 2.5 as well because of fabs.
    if (KWTrigger* distance = spawner->FindLinkOfClass(&XTrigger_Distance::s_Class, nullptr))
        player->OfferInteractTarget(item, distance->m_Position,
                                    std::fabs(float(int32_t(distance->GetParameterWord(0))) * 0.1f), kAnyFacing);
    else
        player->OfferNearbyInteractTarget(item, kAnyFacing);
    if (player->m_pInteractTarget == item) {
        m_InteractionActive = 1;
    } else if (m_InteractionActive) {
        // m_Talking guards the box: a message that this character did not open is left alone when
        // the player's target changes.
        if (m_Talking && g_Hud && g_Hud->GetMessageBox()) g_Hud->CloseMessageBox();
        m_Talking = 0;
        m_InteractionActive = 0;
    }
}

// ----- Interaction -----

void XItemHandler_Npc::OnInteract(XItem* item)
{
    const int32_t top = TopMode();
    if (top >= 1 && top <= 3) return;
    XTrigger_NPC* spawner = GetNpcSpawner();
    if (!spawner) return;
    const uint32_t flags = spawner->GetNpcFlags();
    // Switched off: the spawner received message 0x200.
    const bool switchedOff = spawner->m_RequestHandled != 0;
    // A pending request takes its mission from the item check instead of the spawner's fixed id.
    const HashCode mission = spawner->m_RequestPending ? spawner->CheckRequestedItem() : spawner->m_MissionId;
    // Stays -1 for a cutscene that depends on no mission state, which includes a finished mission
    // with NPC_CUTSCENE_WITHOUT_MISSION set.
    int32_t kind = -1;
    if (mission == kNoMissionA || mission == kNoMissionB) {
        if (spawner->m_HasTutorial && spawner->StartTutorial()) return;
        if (!(flags & NPC_CUTSCENE_WITHOUT_MISSION) || switchedOff) {
            SayRemark(spawner);
            return;
        }
    } else {
        KWItemHandler* handler = item ? item->m_pHandler : nullptr;
        // Mission state is kept by the player, so an interaction from another kind of handler ends
        // here.
        if (!IsKindOf(handler, &XItemHandler_Player::s_Class)) return;
        auto* player = static_cast<XItemHandler_Player*>(handler);
        const int32_t state = player->m_Missions.GetCount(mission);
        const HashCode counter = player->m_Missions.GetCounterItem(mission);
        XInventoryTable* items = counter != 0xFFFFFFFFu ? player->GetInventoryTable(counter) : nullptr;
        // A closed mission counts as no mission unless its completion cutscene is still due; in
        // that case the last branch passes the closed state on as the kind.
        if (state == XMissionTable::kClosed &&
            (!(flags & NPC_COMPLETION_CUTSCENE) || spawner->m_FinalCutscenePlayed)) {
            if (!(flags & NPC_CUTSCENE_WITHOUT_MISSION) || switchedOff) {
                SayRemark(spawner);
                return;
            }
        } else if (state == XMissionTable::kActive && items && items->GetCount(counter) == items->GetMaxCount(counter)) {
            // Active with a full counter: 5 of 5 collected gives 3, while 4 of 5 falls through to
            // the plain state.
            kind = 3;
        } else {
            kind = state;
        }
    }
    spawner->PlayCutscene(kind);
}

void XItemHandler_Npc::SayRemark(XTrigger_NPC* spawner)
{
    // A message box that is already open is never replaced, whoever opened it.
    if (!g_Hud || g_Hud->GetMessageBox()) return;
    const HashCode table = spawner->GetSpeechTable();
    if (table == 0 || table == kSilentRemarks || table == 0xFFFFFFFFu) return;
    const int32_t remark = g_GameItemEnv.m_RandomPicks.Pick(int32_t(table));
    if (remark == -1) return;
    // Set only once a remark has really been picked, so the silent exits above leave nothing to
    // close later.
    m_Talking = 1;
    g_Hud->ShowMessage(remark, 0.0f, 0, -1, -1, false);
}
