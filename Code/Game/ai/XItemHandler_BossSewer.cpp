/*
 * Runs the sewer boss fight as a state machine. StartFight binds cannons, path and brain; from
 * then on SetTarget sends the boss walking, an arrival stops it and plays an animation, and that
 * animation's attack record comes back through PostEvent to pick a firing sequence or fire the
 * current cannon. OnHit breaks into this cycle, and the boss then goes back to the machine by
 * ReturnToMachine or by the end of its hit animation. The methods share m_State, which decides
 * what an event means, and m_pBrain, which may be null and is tested before each use.
 */
#include "Code/Game/ai/XItemHandler_BossSewer.h"

#include "Code/Game/ai/AI_Hit.h"
#include "Code/Game/ai/AI_SewerBoss.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_BossSewer.h"
#include "Code/Game/items/XTrigger_BossSewerCanon.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

const KWClassRecord XItemHandler_BossSewer::s_Class = {&XItemHandler_AI_Character::s_Class, "XItemHandler_BossSewer",
                                                       int32_t(sizeof(XItemHandler_BossSewer)),
                                                       &XItemHandler_BossSewer::Create, nullptr};

// GetStateName indexes this table with the state value, so the names must stay in the order of the
// STATE_ enum.
const char* const XItemHandler_BossSewer::kStateNames[STATE_COUNT] = {
    "SewerBossState_Init",        "SewerBossState_GotoMachine", "SewerBossState_GotoMachineAfterHit",
    "SewerBossState_ActivateMachine", "SewerBossState_GotoCanon", "SewerBossState_FiringCanon",
    "SewerBossState_Hit",         "SewerBossState_HitStage1",   "SewerBossState_HitStage2",
    "SewerBossState_HitStage3",   "SewerBossState_HitStage4",   "SewerBossState_Dead"};

// Each row holds every cannon index from 0 to 4 once, so a full sequence fires each cannon one
// time. The numbers are slots of m_pCannons, not path points: row {1, 3, 2, 4, 0} walks to points
// 2, 4, 3, 5 and 1.
const int32_t XItemHandler_BossSewer::kSequences[kSequenceCount][kCannonCount] = {
    {0, 2, 4, 1, 3}, {1, 3, 2, 4, 0}, {2, 0, 3, 1, 4}, {3, 0, 4, 1, 2}, {4, 3, 2, 0, 1}};

namespace {

// The animation-ended event record an arrival without its animation posts.
struct SewerBossEndEvent {
    uint8_t bytes[56] = {};
    SewerBossEndEvent()
    {
        bytes[0] = 11;
        bytes[1] = sizeof bytes;
        const uint32_t id = XItemHandler_AI_Character::kEventAnimEnd;
        // The id is stored low byte first from offset 12; an id of 0x16000034 would give the bytes
        // 34, 00, 00, 16.
        for (int i = 0; i < 4; ++i) bytes[12 + i] = uint8_t(id >> (8 * i));
    }
};

}  // namespace

XItemHandler_BossSewer::XItemHandler_BossSewer()
{
    if (XGameApp* app = XGameApp::Get()) app->m_pSewerBoss = this;
}

XItemHandler_BossSewer::~XItemHandler_BossSewer()
{
    const bool fighting = m_State != STATE_INIT;
    ReleaseFight();
    m_pHeldAnimator = nullptr;  // the item's own animator list frees it
    if (fighting && g_Hud) g_Hud->SuspendElements(XHud::kBossBar);
    XGameApp* app = XGameApp::Get();
    // The pointer is cleared only if it still names this boss, so a boss registered later is not
    // lost when an older one is destroyed.
    if (app && app->m_pSewerBoss == this) app->m_pSewerBoss = nullptr;
}

void* XItemHandler_BossSewer::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossSewer));
    return mem ? new (mem) XItemHandler_BossSewer() : nullptr;
}

const char* XItemHandler_BossSewer::GetStateName(int32_t state)
{
    return state >= 0 && state < STATE_COUNT ? kStateNames[state] : "";
}

XTrigger_BossSewer* XItemHandler_BossSewer::GetTrigger() const
{
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_BossSewer::s_Class) ? static_cast<XTrigger_BossSewer*>(trigger) : nullptr;
}

// ----- Set-up -----

bool XItemHandler_BossSewer::SetUp()
{
    m_pBrain = nullptr;  // the reset's lists are rebuilt below
    XItemHandler_AI_Character::SetUp();
    // Written after the base set-up, so the full ten stands whatever that call stored.
    m_HealthByte = kFullHealth;
    return true;
}

void XItemHandler_BossSewer::BuildBehaviour()
{
    auto* brain = new AI_SewerBoss();
    brain->Setup(this);
    // Once added, the brain belongs to the controller lists and m_pBrain only refers to it. A
    // refused brain is deleted here and m_pBrain stays null.
    if (AddController(brain, 0))
        m_pBrain = brain;
    else
        delete brain;
    auto* hit = new AI_Hit();
    hit->Setup(this, kHitAnim, 0, 0, 0, kHitTurnRate, 0, 0.0f);
    if (!AddController(hit, 0)) delete hit;
}

void XItemHandler_BossSewer::ReleaseFight()
{
    // Without a sequence and with position -1, FireCurrentCanon returns at once, so a late attack
    // record cannot reach a cleared cannon slot.
    m_pSequence = nullptr;
    m_SequencePos = -1;
    // The brain is deleted here only when the lists did not hold it; otherwise its removal from
    // them disposes of it.
    if (m_pBrain && !RemoveController(m_pBrain)) delete m_pBrain;
    m_pBrain = nullptr;
    for (XTrigger_BossSewerCanon*& cannon : m_pCannons) cannon = nullptr;
}

// ----- Fight -----

bool XItemHandler_BossSewer::StartFight(XTrigger_BossSewer* trigger)
{
    // Cannons are gathered in link order, and that order fixes their meaning: the first one found
    // is slot 0 and belongs to path point 1. A null trigger finds none and so fails the count test
    // below.
    XTrigger_BossSewerCanon* found[kCannonCount] = {};
    int32_t count = 0;
    for (int32_t i = 0; trigger && i < KWTrigger::kLinkCount && count < kCannonCount; ++i) {
        KWTrigger* link = trigger->GetLink(i);
        if (IsKindOf(link, &XTrigger_BossSewerCanon::s_Class)) found[count++] = static_cast<XTrigger_BossSewerCanon*>(link);
    }
    // Binding is all or nothing. With four cannons found, all five slots become null and the fight
    // does not start.
    for (int32_t i = 0; i < kCannonCount; ++i) m_pCannons[i] = count == kCannonCount ? found[i] : nullptr;
    if (count < kCannonCount) return false;
    for (XTrigger_BossSewerCanon* cannon : m_pCannons) {
        cannon->m_pBossTrigger = trigger;
        cannon->ResetCanon();
    }
    if (!m_Path.InitFromEntity(HashCode(trigger->GetParameterWord(0)))) {
        for (XTrigger_BossSewerCanon*& cannon : m_pCannons) cannon = nullptr;
        return false;
    }
    for (HashCode overlay : kOverlays) AttachChildSkin(overlay, false);
    m_HealthByte = kFullHealth;
    // The held script is the health minus one, the same rule OnHit uses: 10 gives script 9.
    SetHeldScript(9);
    m_MonsterShotCount = 0;
    if (!m_pBrain) BuildBehaviour();  // a fight ended before took it
    // Target 0 is the machine, -1 stops the walk, and 1 to 5 are the cannons.
    if (m_pBrain) m_pBrain->SetTarget(0, nullptr);
    m_State = STATE_GOTO_MACHINE;
    if (g_Hud) g_Hud->Show(XHud::kBossBar);
    if (g_PlayerHandler) g_PlayerHandler->SelectWeapon(kFightWeapon, 1);
    return true;
}

void XItemHandler_BossSewer::EndFight()
{
    ReleaseFight();
    // Back in STATE_INIT, the destructor no longer counts the boss as fighting and leaves the boss
    // bar alone.
    m_State = STATE_INIT;
    for (int i = 0; i < g_AIManager.GetCharacterCount(); ++i)
        if (XItemHandler_AI_Character* character = g_AIManager.GetCharacter(i)) character->RemoveSelf();
    if (g_Hud) g_Hud->SuspendElements(XHud::kBossBar);
}

void XItemHandler_BossSewer::ReturnToMachine()
{
    // OnHit lowers the health from 9, 7, 5 or 3 when a stage ends, so the values met here are 8,
    // 6, 4 and 2, and the overlays go in the order 0 to 3. Other values remove nothing.
    switch (m_HealthByte) {
    case 2: DetachChildSkin(kOverlays[3]); break;
    case 4: DetachChildSkin(kOverlays[2]); break;
    case 6: DetachChildSkin(kOverlays[1]); break;
    case 8: DetachChildSkin(kOverlays[0]); break;
    default: break;
    }
    if (m_pBrain) m_pBrain->SetTarget(0, nullptr);
    m_State = STATE_GOTO_MACHINE_AFTER_HIT;
}

void XItemHandler_BossSewer::Arrive(HashCode animation, int32_t state)
{
    if (m_pBrain) m_pBrain->SetTarget(-1, nullptr);
    // The state must be set before the animation or event starts, because PostEvent judges
    // incoming records by it.
    m_State = state;
    if (HasAnimationLink(animation)) {
        PauseAIAndPlayAnimation(animation, false);
        return;
    }
    // The record is static, so the address passed on stays valid after this method returns.
    static const SewerBossEndEvent kEnd;
    PostEvent(reinterpret_cast<uintptr_t>(kEnd.bytes), 0);
}

void XItemHandler_BossSewer::ArriveAtMachine() { Arrive(kMachineAnim, STATE_ACTIVATE_MACHINE); }

void XItemHandler_BossSewer::ArriveAtCanon() { Arrive(kCanonAnim, STATE_FIRING_CANON); }

void XItemHandler_BossSewer::TargetCannon(int32_t position)
{
    // Needs a chosen sequence and a position from 0 to 4; neither is checked. The point is the
    // cannon index plus one because point 0 is the machine: in row {2, 0, 3, 1, 4}, position 1
    // gives cannon 0 and point 1.
    const int32_t cannon = m_pSequence[position];
    if (m_pBrain) m_pBrain->SetTarget(cannon + 1, m_pCannons[cannon]);
}

void XItemHandler_BossSewer::StartSequence()
{
    m_SequencePos = -1;
    m_pSequence = kSequences[g_Random.Next() % kSequenceCount];
    for (XTrigger_BossSewerCanon* cannon : m_pCannons)
        if (cannon) cannon->ArmCanon();
    TargetCannon(0);
    m_SequencePos = 0;
    // Leaving STATE_ACTIVATE_MACHINE means that a second attack record from the same machine
    // animation does not pick another sequence.
    m_State = STATE_GOTO_CANON;
}

void XItemHandler_BossSewer::FireCurrentCanon()
{
    if (!m_pSequence || m_SequencePos < 0 || m_SequencePos >= kCannonCount) return;
    ++m_ShotCount;
    if (XTrigger_BossSewerCanon* cannon = m_pCannons[m_pSequence[m_SequencePos]]) cannon->FireCanon();
    // The last position is tested before the step, so TargetCannon never reads past the row. After
    // firing at position 3 the boss heads for position 4; after firing at 4 it returns to the
    // machine.
    if (m_SequencePos == kCannonCount - 1) {
        if (m_pBrain) m_pBrain->SetTarget(0, nullptr);
        m_State = STATE_GOTO_MACHINE;
    } else {
        TargetCannon(++m_SequencePos);
        m_State = STATE_GOTO_CANON;
    }
    // OnHit clears this count, so the taunt needs five shots without an accepted hit between them.
    // The next target is already set by then, and the walk to it waits for the taunt.
    if (m_ShotCount >= 5) {
        m_ShotCount = 0;
        const HashCode taunt = (g_Random.Next() & 1) ? kTauntAnimB : kTauntAnimA;
        if (HasAnimationLink(taunt)) PauseAIAndPlayAnimation(taunt, false);
    }
}

// ----- Handler operations -----

bool XItemHandler_BossSewer::UpdateActive()
{
    PlaceHeldAnimator();
    return UpdateCharacter();
}

int XItemHandler_BossSewer::PostEvent(uintptr_t record, uintptr_t value)
{
    // A null record gets id 0. The boss reacts first and the base receives the event in every
    // case.
    const HashCode id = record ? XItemHandlerEvent(reinterpret_cast<const uint8_t*>(record)).Id() : 0;
    if (id == kEventAnimEnd && m_State == STATE_HIT) {
        if (m_pBrain) m_pBrain->SetTarget(0, nullptr);
        m_State = STATE_GOTO_MACHINE_AFTER_HIT;
    } else if (id == kEventAttackRecord && m_State == STATE_ACTIVATE_MACHINE) {
        StartSequence();
    } else if (id == kEventAttackRecord && m_State == STATE_FIRING_CANON) {
        FireCurrentCanon();
    }
    return XItemHandler_AI_Character::PostEvent(record, value);
}

void XItemHandler_BossSewer::FindNavMesh()
{
    KWVector at{0, 0, 0, 0};
    GetGroundPosition(&at);
    int32_t triangle = -1, region = -1;
    m_NavMesh = int32_t(g_NavMeshList.FindTriangleAt(at, &triangle, &region));
    m_Triangle = triangle;
    m_Region = region;
    XItem* item = GetItem();
    // The flag is added only when a triangle was found under the boss; otherwise the physics flags
    // stay as they are.
    if (triangle >= 0 && item && item->m_pPhysics)
        static_cast<XItemPhysics*>(item->m_pPhysics)->m_Flags |= XItemPhysics::PHYS_UNCLAMPED;
}

bool XItemHandler_BossSewer::OnHit()
{
    if (!GetItem()) return false;
    // Hits are refused on the way back after a hit, while working the machine, and in every state
    // from STATE_HIT up. The last test relies on the hit, stage and dead states being at the end
    // of the enum.
    if (m_State == STATE_GOTO_MACHINE_AFTER_HIT || m_State == STATE_ACTIVATE_MACHINE || m_State >= STATE_HIT)
        return false;
    if (!(m_HitTest.m_Flags & kCanonHitFlag)) return false;
    SetHeldScript(int32_t(m_HealthByte) - 1);
    XTrigger_BossSewer* trigger = GetTrigger();
    int32_t step = -1;
    // Odd health values are the special ones: 9, 7, 5 and 3 end a stage, 1 is the killing hit, and
    // the rest take the ordinary hit below.
    switch (m_HealthByte) {
    case 9: step = 0; break;
    case 7: step = 1; break;
    case 5: step = 2; break;
    case 3: step = 3; break;
    default: break;
    }
    if (step >= 0) {
        KWTrigger* next = trigger ? trigger->FollowLinkChain(step) : nullptr;
        // Without a trigger at this step of the chain, the stage does not end, and state and
        // health stay unchanged.
        if (next) {
            if (trigger->m_pManager) trigger->m_pManager->SendMessage(next, kStageMessage, trigger);
            if (step == 1) DetachChildSkin(kStage2Overlay);
            if (m_pBrain) m_pBrain->SetTarget(-1, nullptr);
            // Relies on the four stage states being consecutive. At health 5, step is 2, the state
            // becomes 7 + 2 = STATE_HIT_STAGE3 and the health drops to 4, for which
            // ReturnToMachine later removes overlay 2.
            m_State = STATE_HIT_STAGE1 + step;
            --m_HealthByte;
        }
    } else if (m_HealthByte == 1) {
        KWTrigger* next = trigger ? trigger->FollowLinkChain(4) : nullptr;
        if (next && trigger->m_pManager) trigger->m_pManager->SendMessage(next, kStageMessage, trigger);
        if (m_pBrain) m_pBrain->SetTarget(-1, nullptr);
        // Death does not depend on the chain: the state is set even when no trigger could be
        // messaged.
        m_State = STATE_DEAD;
    } else {
        m_State = STATE_HIT;
        if (m_pBrain) m_pBrain->SetTarget(-1, nullptr);
        // An arrival or taunt animation may have paused the AI, so it is resumed before the base
        // handles the hit.
        ResumeAI();
        XItemHandler_AI_Character::OnHit();
    }
    m_ShotCount = 0;
    return true;
}

// ----- Held script -----

void XItemHandler_BossSewer::RemoveHeldAnimator()
{
    if (m_pHeldAnimator)
        if (XItem* item = GetItem()) item->RemoveAnimator(m_pHeldAnimator);
    m_pHeldAnimator = nullptr;
}

void XItemHandler_BossSewer::SetHeldScript(int32_t index)
{
    // An index above 13 changes nothing, while a negative one, or a missing hand locator, takes
    // the held animator away.
    if (index >= kHeldScriptCount) return;
    KWItemRender_SkinAnim* skeleton = GetSkeleton();
    KWLocatorRecord hand{};
    if (index < 0 || !skeleton || !skeleton->GetBoneLocator(kHandLocator, &hand, 0)) {
        RemoveHeldAnimator();
        m_HeldScript = -1;
        return;
    }
    XItem* item = GetItem();
    // The animator is created once and kept for later calls, which then only change the index.
    if (!m_pHeldAnimator && item && EnsureGeoFileLoading(kFile, KWFixedString("sewer boss"))) {
        KWGeoFile* file = GetGeoFile(kFile);
        KWItemAnimator* animator = file && file->GetImage() ? CreateItemAnimator(file, kHeldScript) : nullptr;
        // Returning here leaves m_HeldScript at its old value, and a later call tries the creation
        // again.
        if (!animator) return;
        item->AddAnimator(animator);
        animator->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
        animator->m_TransformFlags |= 1;
        m_pHeldAnimator = animator;
    }
    m_HeldScript = index;
}

void XItemHandler_BossSewer::PlaceHeldAnimator()
{
    if (m_pHeldAnimator) PlaceOnBone(m_pHeldAnimator, kHandLocator, 0, 0);
}
