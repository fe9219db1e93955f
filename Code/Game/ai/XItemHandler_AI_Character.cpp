/*
 * Runs a computer-controlled character from set-up to death. Each frame UpdateCharacter applies
 * the pending animation, lets the two state lists act, moves the body and then brings mesh, hit
 * tests and targetability up to date, while the AI manager calls Think in turn for the ray and
 * probe work. Animation events enter through PostEvent, which opens hit tests and can release a
 * scripted pause before the states see them. OnHit takes health away, and RemoveSelf tells the
 * spawning trigger. The targeting queries rest partly on the manager's player mesh, token and
 * clock.
 */
#include "Code/Game/ai/XItemHandler_AI_Character.h"

#include "Code/Game/ai/AI_Idle.h"
#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/ai/XItemHandler_Npc.h"
#include "Code/Game/ai/XItemHandler_Npc_Pollo.h"
#include "Code/Game/ai/XNavMeshList.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/SpawnExplosion.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <cstring>
#include <new>

const KWClassRecord XItemHandler_AI_Character::s_Class = {&XItemHandler_Character::s_Class,
                                                          "XItemHandler_AI_Character",
                                                          int32_t(sizeof(XItemHandler_AI_Character)),
                                                          &XItemHandler_AI_Character::Create, nullptr};

void* XItemHandler_AI_Character::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_AI_Character));
    return mem ? new (mem) XItemHandler_AI_Character() : nullptr;
}

const KWClassRecord* XItemHandler_AI_Character::FindClass(const char* name)
{
    if (!name) return nullptr;
    for (const KWClassRecord* npc : {&XItemHandler_Npc::s_Class, &XItemHandler_Npc_Pollo::s_Class})
        if (std::strcmp(name, npc->m_Name) == 0) return npc;
    return XItemHandler_Monster::FindClass(name);
}

namespace {

// The hit tests live in the engine heap (the lists hold their addresses).
XAttackHitTest* NewHitTest()
{
    void* mem = MemAlloc(sizeof(XAttackHitTest));
    return mem ? new (mem) XAttackHitTest() : nullptr;
}

// Undoes NewHitTest: the destructor is called by hand because the memory came from MemAlloc. Null
// is accepted, which WatchParticleSystem relies on when it gets no test.
void DeleteHitTest(XAttackHitTest* test)
{
    if (!test) return;
    test->~XAttackHitTest();
    MemFree(test);
}

void ClearHitTests(GrowableArray<XAttackHitTest*>& tests)
{
    for (XAttackHitTest* t : tests) DeleteHitTest(t);
    tests.ClearGrowableArray(false);
}

bool IsSparedKind(uint8_t kind)
{
    return kind >= XItemHandler_AI_Character::kFirstSparedKind && kind <= XItemHandler_AI_Character::kLastSparedKind;
}

}  // namespace

XItemHandler_AI_Character::XItemHandler_AI_Character() { g_AIManager.Register(this); }

XItemHandler_AI_Character::~XItemHandler_AI_Character()
{
    // Comes first, so that the manager drops its pointers to this character before anything is
    // torn down.
    g_AIManager.Unregister(this);
    ClearHitTests(m_SweepHitTests);
    ClearHitTests(m_RecordHitTests);
    m_SweepHitTests.FreeArrayStorage();
    m_RecordHitTests.FreeArrayStorage();
    m_WatchedParticles.FreeArrayStorage();
    m_ExtraAnimators.FreeArrayStorage();
    m_ExtraAnimations.FreeArrayStorage();
}

// ----- Set-up -----

bool XItemHandler_AI_Character::SetUp()
{
    XItem* item = GetItem();
    if (item && !GetAnimAnimator()) XItemHandler_Character::SetUp();
    m_StepVelocity = m_PreviousPosition = m_LineOfSightPoint = m_PushBack = KWVector{0, 0, 0, 0};
    for (KWVector& v : m_ProbeRecords) v = KWVector{0, 0, 0, 0};
    m_WalkSpeed = 0.0f;
    m_DefaultTurnRate = kDefaultTurnRate;
    m_DesiredHeading = 0.0f;
    m_MinSpeed = m_MaxSpeed = 0.0f;
    m_BlockedRatio = 0.0f;
    m_AimYaw = m_AimPitch = 0.0f;
    m_ProbeRadius = 0.75f;
    m_CameraProximity = 1.0f;
    m_VelocityDriven = m_TurningOnSpot = m_TargetVisible = m_OutOfReach = 0;
    std::memset(m_ProbeBlocked, 0, sizeof(m_ProbeBlocked));
    m_UsesNavMesh = 1;
    m_IgnoresRegion = 0;
    m_Grounded = 1;
    m_ThinkToggle = m_WasHit = 0;
    m_RootMotion = 1;
    m_ScriptDriven = m_InCameraView = m_AimLocked = 0;
    m_Region = m_Triangle = -1;
    m_RecordHitTestLimit = 1;
    m_NavMesh = 0;
    m_AimLocator = 0;
    m_Variant = -1;
    m_BehaviourFlags = 0;
    // 0xFFFF stands for no sequence: OnHit does not treat it as a repeat, so the first hit gets
    // through.
    m_LastHitSequence = 0xFFFF;
    m_HealthByte = 0;
    m_ExplosionKindA = m_ExplosionKindB = 0xFFFFFFFFu;
    m_Targetable = 1;
    if (item && m_Effects.m_pOwner != item) m_Effects.SetOwner(item);
    auto* idle = new AI_Idle();
    idle->Setup(this, kIdleAnim);
    AddController(idle, 0);
    m_HandlerFlags |= FLAG_FADE_WHEN_BLOCKING;
    // Runs last, so that what it sets is not overwritten by the defaults above and the idle state
    // is already in the main list.
    BuildBehaviour();
    return true;
}

// Has to come after SetUp, which clears m_IgnoresRegion. With the flag set, MayAttack and
// IsOnPlayerMesh compare the mesh and skip the region.
void XItemHandler_AI_Character::OnSpawned(XTrigger_AI_Character* trigger)
{
    m_IgnoresRegion = trigger && trigger->TestFlag15() ? 1 : 0;
}

XTrigger_AI_Character* XItemHandler_AI_Character::GetSpawner() const
{
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_AI_Character::s_Class) ? static_cast<XTrigger_AI_Character*>(trigger)
                                                               : nullptr;
}

// ----- States and animation -----

bool XItemHandler_AI_Character::AddController(AI_Controller* controller, int list)
{
    if (!controller || (list != 0 && list != 1)) return false;
    (list == 0 ? m_MainList : m_SecondList).Add(controller);
    return true;
}

bool XItemHandler_AI_Character::RemoveController(AI_Controller* controller)
{
    // The second list is searched when the main list does not hold the controller. An unknown
    // pointer is left alone; a known one must have come from new and is invalid afterwards.
    if (!controller || !(m_MainList.Remove(controller) || m_SecondList.Remove(controller))) return false;
    delete controller;
    return true;
}

int XItemHandler_AI_Character::AddExtraAnimator(KWItemAnimator_Anim* animator)
{
    // Both arrays grow together, so the returned index is the channel number for the animator and
    // for the animation it plays. 0 means nothing has been played yet.
    m_ExtraAnimations.Add(0);
    return m_ExtraAnimators.Add(animator);
}

void XItemHandler_AI_Character::RequestChannelAnimation(HashCode animation, uint8_t channel)
{
    if (channel & 0x80) {
        // Running hit tests belong to the animation being left. Repeating the same request each
        // frame keeps them, since the animation has not changed.
        if (animation != m_NextAnim) ClearRecordHitTests();
        RequestAnimation(animation);
        return;
    }
    KWItemAnimator_Anim* animator = GetExtraAnimator(int8_t(channel));
    if (!animator || m_ExtraAnimations[channel] == animation) return;
    // The new animation is recorded on success alone, so a failed change is tried again at the
    // next request.
    if (animator->RunAnimCommands(m_ExtraAnimations[channel], animation, kBlendList))
        m_ExtraAnimations[channel] = animation;
}

// Unlike the request, this runs the commands again for an animation already playing, and on the
// main channel it clears the hit tests even when the animation is the same.
void XItemHandler_AI_Character::ForceChannelAnimation(HashCode animation, uint8_t channel)
{
    if (channel & 0x80) {
        ClearRecordHitTests();
        ForceAnimation(animation);
        return;
    }
    KWItemAnimator_Anim* animator = GetExtraAnimator(int8_t(channel));
    if (!animator) return;
    if (animator->RunAnimCommands(m_ExtraAnimations[channel], animation, kBlendList))
        m_ExtraAnimations[channel] = animation;
}

// Pauses both lists so that their states do not replace the animation. The pause lasts until
// PostEvent receives an animation end, or other code calls ResumeAI.
void XItemHandler_AI_Character::PauseAIAndPlayAnimation(HashCode animation, bool force)
{
    m_ScriptDriven = 1;
    m_MainList.SetPaused(true);
    m_SecondList.SetPaused(true);
    if (force)
        ForceChannelAnimation(animation, AI_Controller::kMainChannel);
    else
        RequestChannelAnimation(animation, AI_Controller::kMainChannel);
}

void XItemHandler_AI_Character::ResumeAI()
{
    // Ordinary animation ends arrive here too; without the flag they must not lift a pause set by
    // other code.
    if (!m_ScriptDriven) return;
    m_ScriptDriven = 0;
    m_MainList.SetPaused(false);
    m_SecondList.SetPaused(false);
}

// ----- Events and hits -----

int XItemHandler_AI_Character::PostEvent(uintptr_t record, uintptr_t value)
{
    if (!record || !GetAnimAnimator()) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    const XItemHandlerEvent e(bytes);
    switch (e.Id()) {
    case kEventAnimEnd:
        ResumeAI();
        m_Effects.MarkKindForRemoval(XEffectList::kSwoosh);
        break;
    case kEventAnimFlag: {
        // Outside input: the float is clamped into the byte (NaN gives 0).
        const float f = e.ArgFloat(0);
        // The fraction is cut off: 12.7 stores 12, 300 stores 255 and -3 stores 0.
        m_AnimFlags[0] = f > 0.0f ? uint8_t(f >= 255.0f ? 255.0f : f) : 0;
        break;
    }
    case kEventAttackRecord:
        StartRecordHitTest(bytes);
        break;
    case kEventEffectA:
    case kEventEffectB:
    case kEventEffectC:
        HandleEvent(bytes, value, nullptr);
        break;
    case kEventDeath:
        SpawnDeathExplosion(0, false);
        if (GetItem() && !GetItem()->IsKilled()) RemoveSelf();
        break;
    case kEventFoot:
        PlaceFootEffect(e.ArgInt(0));
        break;
    default:
        break;
    }
    // Sent after the character's own handling, so an animation end reaches lists that ResumeAI has
    // just released, and an attack record finds its hit test already made.
    m_MainList.SendEvent(bytes, value);
    m_SecondList.SendEvent(bytes, value);
    return 0;
}

// At the limit the oldest test makes room. If another is still running, the new one takes over its
// sequence, so that OnHit counts both as one strike. With a limit of 1 the list is empty after the
// removal and the new test keeps its own sequence; with a limit of 2 and one running, it shares
// the first one's.
void XItemHandler_AI_Character::StartRecordHitTest(const uint8_t* record)
{
    if (m_RecordHitTestLimit == 0) return;
    uint16_t sequence = 0xFFFF;
    if (m_RecordHitTests.GetCount() >= m_RecordHitTestLimit) {
        DeleteHitTest(m_RecordHitTests[0]);
        m_RecordHitTests.RemoveRange(0, 1);
    }
    const bool takeOver = m_RecordHitTests.GetCount() > 0;
    if (takeOver) sequence = m_RecordHitTests[0]->m_Sequence;
    XAttackHitTest* test = NewHitTest();
    if (!test) return;
    test->BeginFromRecord(XItemHandlerEvent(record), GetItem());
    if (takeOver) test->m_Sequence = sequence;
    m_RecordHitTests.Add(test);
}

void XItemHandler_AI_Character::ClearRecordHitTests() { ClearHitTests(m_RecordHitTests); }

// Updates each test even after one has hit, so a strike can reach several items.
// OnRecordHitTestHit must not add or clear record tests, as the loop is walking that list.
bool XItemHandler_AI_Character::RunRecordHitTests()
{
    bool hit = false;
    for (XAttackHitTest* t : m_RecordHitTests)
        if (t->Update()) {
            hit = true;
            if (t->m_pHitItem) OnRecordHitTestHit(t->m_pHitItem);
        }
    return hit;
}

// Judges the hit that m_HitTest describes, so that must be filled in first. A refused hit returns
// false without changing health, sequence or effects.
bool XItemHandler_AI_Character::OnHit()
{
    XItem* item = GetItem();
    const XAttackHitTest& hit = m_HitTest;
    // One swing can touch the character in several frames; the sequence of the last accepted hit
    // makes it count once.
    if (hit.m_Sequence != 0xFFFF && hit.m_Sequence == m_LastHitSequence) return false;
    if (item && (hit.m_pAttacker == item || hit.m_pIgnored == item)) {
        if (!(hit.m_Flags & HIT_OWN)) return false;
    } else if (hit.m_Flags & HIT_NOT_CHARACTERS) {
        return false;
    }
    if ((hit.m_Flags & HIT_FLAGGED) && !(m_BehaviourFlags & BF_FLAGGED_HITS)) return false;
    m_LastHitSequence = hit.m_Sequence;
    m_Effects.MarkKindForRemoval(XEffectList::kSwoosh);
    const bool spared = item && IsSparedKind(item->GetKind());
    if (!(hit.m_Flags & HIT_NO_DAMAGE)) {
        uint32_t damage = (hit.m_Flags & HIT_DOUBLE) ? 2 : 1;
        XGameApp* app = XGameApp::Get();
        const uint8_t* oneHit = app ? app->GetDeveloperToggle(XGameApp::kToggleOneHitKill) : nullptr;
        if (oneHit && *oneHit && !spared) damage = m_HealthByte;
        // Stops at zero instead of wrapping the byte: 3 health and a double hit leave 1, and a
        // second double hit leaves 0.
        m_HealthByte = damage >= m_HealthByte ? 0 : uint8_t(m_HealthByte - damage);
    }
    // Stands outside the damage test, so a hit flagged HIT_NO_DAMAGE also empties the health here.
    if ((m_BehaviourFlags & BF_ONE_HIT) && !spared) m_HealthByte = 0;
    m_WasHit = 1;
    UpdateTargetable();
    return true;
}

void XItemHandler_AI_Character::UpdateTargetable()
{
    const XItem* item = GetItem();
    m_Targetable = (item && item->IsKilled()) || m_HealthByte == 0 ? 0 : 1;
}

bool XItemHandler_AI_Character::SpawnDeathExplosion(int32_t chance, bool remove)
{
    // A chance of 0 or 1 always goes on; 4 goes on about one time in four. A failed roll returns
    // before the removal as well.
    if (chance > 1 && RandomBelow(uint32_t(chance)) != 0) return false;
    XItem* item = GetItem();
    XItem* other = nullptr;
    // The attacker may be gone since the hit: only a live item counts.
    if (m_WasHit) other = g_GameItemEnv.ValidateItem(m_HitTest.m_pAttacker);
    const HashCode kind = (m_BehaviourFlags & BF_ONE_HIT) ? m_ExplosionKindA : m_ExplosionKindB;
    const bool spawned = ::SpawnExplosion(this, kind, other, nullptr);
    if (remove && item && !item->IsKilled()) RemoveSelf();
    return spawned;
}

void XItemHandler_AI_Character::RemoveSelf()
{
    XItem* item = GetItem();
    if (item) item->Kill();
    m_Effects.RemoveAll();
    m_Targetable = 0;
    MarkSpawnerDone();
}

void XItemHandler_AI_Character::MarkSpawnerDone()
{
    XTrigger_AI_Character* spawner = GetSpawner();
    // m_Dead makes this a one-time step, so a second call does not raise the outputs again.
    if (spawner && !spawner->m_Dead) {
        spawner->m_Dead = 1;
        if (spawner->GetOptionWord() & XTrigger_AI_Character::OPT_OUTPUTS_AT_DEATH)
            spawner->m_State |= KWTrigger::STATE_OUTPUTS_PENDING;
    }
}

// ----- Per-frame update and think -----

bool XItemHandler_AI_Character::UpdateCharacter()
{
    XItem* item = GetItem();
    if (!item) return true;
    item->UpdateLocation(item->m_Position);
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    // Outside a resident zone the character stands still: physics is frozen and the states, hit
    // tests and movement below are skipped.
    if (!IsZoneResident()) {
        if (physics) physics->m_GameFlags |= XItemPhysics::GAME_FROZEN;
        return true;
    }
    if (physics) physics->m_GameFlags &= ~XItemPhysics::GAME_FROZEN;
    // An NPC out of view stops here for the frame, its physics frozen again by UpdateNpcView.
    if (item->GetKind() == kNpcKind && !UpdateNpcView()) return true;
    ApplyAnimationRequest();
    // The walk's rate is set while it plays; a state that plays anything else must not
    // inherit it (at rate 0 its end would never come).
    if (m_CurrentAnim != kWalkAnim)
        if (KWItemAnimator_Anim* anim = GetAnimAnimator()) anim->m_Speed = 1.0f;
    m_MainList.Update();
    m_SecondList.Update();
    // Placed after the lists, so a state can still run a test in its last frame. Going backwards
    // keeps the indices not yet visited valid after a removal.
    for (int i = m_RecordHitTests.GetCount() - 1; i >= 0; --i)
        if (m_RecordHitTests[i]->m_Lifetime < 0.001f) {
            DeleteHitTest(m_RecordHitTests[i]);
            m_RecordHitTests.RemoveRange(i, 1);
        }
    // The animation moves the body unless velocity does; applying both would move it twice.
    if (!m_VelocityDriven && m_RootMotion) ApplyRootMotion(0.0f, 1.0f, 1.0f);
    MeasureMovement();
    if (!m_ThinkToggle) UpdateLighting(0, false);
    TrackTriangle();
    KeepOnNavMesh();
    UpdateNavMeshHold();
    UpdateNpcGrounding();
    UpdateSweepHitTests();
    UpdateCameraProximity();
    if (item->IsKilled()) m_Targetable = 0;
    return true;
}

// Two queries take turns, the ground probe first because SetUp clears the toggle. With 10
// characters the manager reaches each one every 10 frames, so each query is repeated every 20.
void XItemHandler_AI_Character::Think()
{
    if (m_ThinkToggle)
        TestLineOfSight();
    else
        ProbeGroundSurface();
    m_ThinkToggle ^= 1;
    UpdateLighting(0, true);
    if (m_NavMesh == 0) FindNavMesh();
    m_MainList.Think();
    m_SecondList.Think();
}

void XItemHandler_AI_Character::TestLineOfSight()
{
    XItem* target = GetTarget();
    XItem* item = GetItem();
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!target || !item || !env) {
        m_TargetVisible = 0;
        return;
    }
    // Both ends are raised by 1.5, since the ray keeps the direction between the two positions:
    // for positions at heights 0 and 2 it runs from 1.5 to 3.5.
    const KWVector start = item->m_Position + KWVector{0, 1.5f, 0, 0};
    KWRayQuery ray;
    ray.Init(start, target->m_Position - item->m_Position, 0, 0, 0, 0);
    ray.m_StopAtFirstHit = 1;
    env->RayQueryMap(&ray, 0);
    // Items are tested when the map has not blocked the ray already; one obstacle settles the
    // answer.
    if (!ray.IsHit()) env->RayQueryItems(&ray);
    m_LineOfSightPoint = ray.IsHit() ? ray.GetHitPoint() : start + (target->m_Position - item->m_Position);
    m_TargetVisible = ray.IsHit() ? 0 : 1;
}

void XItemHandler_AI_Character::UpdateNpcGrounding()
{
    XItem* item = GetItem();
    if (!item || item->GetKind() != kNpcKind || !item->m_pPhysics) return;
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    if ((physics->m_Flags2 & XItemPhysics::CONTACT_GROUND) && m_Grounded)
        physics->m_Flags &= ~uint16_t(XItemPhysics::PHYS_NO_GRAVITY);
    else
        physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
}

bool XItemHandler_AI_Character::UpdateNpcView()
{
    // In view: the animator runs (active) at two levels of detail; out of view it
    // animates only the root bone and the physics rests.
    static const KWAnimLodEntry kInView[2] = {{0.0f, 0, {}, {}}, {8.0f, 0x0A, {}, {}}};
    static const KWAnimLodEntry kOutOfView[1] = {[] {
        KWAnimLodEntry e{0.0f, 0x8E, {}, {}};
        e.m_Bones.Set(0);
        return e;
    }()};
    XItem* item = GetItem();
    // The centre is 2.5 above the item's position and the radius 5, so an item at height 10 is
    // covered from 7.5 to 17.5.
    const KWVector sphere{item->m_Position.x, item->m_Position.y + 2.5f, item->m_Position.z, 5.0f};
    m_InCameraView = g_CameraHandler && g_CameraHandler->IsSphereInView(sphere) ? 1 : 0;
    KWItemAnimator_Anim* animator = GetAnimAnimator();
    auto* physics = static_cast<XItemPhysics*>(item->m_pPhysics);
    if (m_InCameraView) {
        if (animator) {
            animator->m_Flags |= KWPlacementItem::FLAG_ACTIVE;
            animator->SetLodTable(kInView, 2);
        }
        if (physics) physics->m_GameFlags &= ~XItemPhysics::GAME_FROZEN;
        return true;
    }
    if (animator) {
        animator->m_Flags &= ~uint16_t(KWPlacementItem::FLAG_ACTIVE);
        animator->SetLodTable(kOutOfView, 1);
    }
    if (physics) physics->m_GameFlags |= XItemPhysics::GAME_FROZEN;
    return false;
}

// Takes over the test in either case: it is deleted at once when an argument is null, otherwise
// later with its system. Both lists are added to together because UpdateSweepHitTests pairs them
// by index.
bool XItemHandler_AI_Character::WatchParticleSystem(KWBaseParticleSys* system, XAttackHitTest* test)
{
    if (!system || !test) {
        DeleteHitTest(test);
        return false;
    }
    m_WatchedParticles.Add(system);
    m_SweepHitTests.Add(test);
    return true;
}

void XItemHandler_AI_Character::UpdateSweepHitTests()
{
    // A system the view's particle manager no longer lists is gone (or going): its test
    // goes with it. Without a view or manager no system is registered.
    XGameView* view = XGameView::GetCurrent();
    const KWParticleSysManager* manager = view ? view->m_pParticles : nullptr;
    for (int i = m_WatchedParticles.GetCount() - 1; i >= 0; --i) {
        bool registered = false;
        // The stored address is compared and not read through, because the system may already be
        // freed.
        for (int n = 0; manager && n < manager->GetCount() && !registered; ++n)
            registered = manager->GetSystem(n) == m_WatchedParticles[i];
        if (registered) {
            m_SweepHitTests[i]->Update();
            continue;
        }
        DeleteHitTest(m_SweepHitTests[i]);
        m_SweepHitTests.RemoveRange(i, 1);
        m_WatchedParticles.RemoveRange(i, 1);
    }
}

void XItemHandler_AI_Character::UpdateCameraProximity()
{
    // Near the game camera (5 units across, 2.75 up or down) the proximity eases to 1,
    // elsewhere to 0, half the way a frame.
    const XItem* item = GetItem();
    const KWVector& eye = g_CameraState.m_Position;
    const float dx = item->m_Position.x - eye.x, dy = item->m_Position.y - eye.y, dz = item->m_Position.z - eye.z;
    const float target = dx * dx + dz * dz < 25.0f && std::fabs(dy) < 2.75f ? 1.0f : 0.0f;
    // From 0 towards 1 the values are 0.5, 0.75 and 0.875; the step does not depend on the frame's
    // length.
    m_CameraProximity += (target - m_CameraProximity) * 0.5f;
}

// ----- Targeting -----

XItem* XItemHandler_AI_Character::GetTarget() const
{
    // In these modes and player states there is no target, so callers have to expect null from one
    // frame to the next.
    if (XGameApp* app = XGameApp::Get()) {
        const int32_t top = app->GetTopMode();
        if (top == 1 || top == 2 || top == 3 || top == 15) return nullptr;
    }
    if (!g_PlayerItem || !g_PlayerHandler) return nullptr;
    const uint8_t state = g_PlayerHandler->m_MoveState;
    if (state == 1 || state == 29 || state == 47 || state == 62) return nullptr;
    // A watch bot under control takes the player's place, matching the item that
    // FindPlayerTriangle follows.
    if (g_PlayerHandler->IsInWatchBotControl()) return g_PlayerHandler->m_pWatchBotItem;
    return g_PlayerItem;
}

float XItemHandler_AI_Character::GetDistanceSquaredToTarget() const
{
    const XItem* target = GetTarget();
    const XItem* item = GetItem();
    if (!target || !item) return kNoTarget;
    return item->GetDistanceSquared(target->m_Position);
}

float XItemHandler_AI_Character::GetAngleToTarget()
{
    const XItem* target = GetTarget();
    const XItem* item = GetItem();
    // Half a turn is the largest error, so without a target a facing test with a smaller limit
    // fails.
    if (!target || !item) return float(M_PI);
    // atan2 gets x before z, so heading 0 points along +z: a target 3 away on both axes is at a
    // quarter of pi.
    const float heading =
        std::atan2(target->m_Position.x - item->m_Position.x, target->m_Position.z - item->m_Position.z);
    return AngleDelta(item->m_Rotation.y, heading);
}

void XItemHandler_AI_Character::SetDesiredHeadingTo(const KWVector& point)
{
    const XItem* item = GetItem();
    if (item) m_DesiredHeading = std::atan2(point.x - item->m_Position.x, point.z - item->m_Position.z);
}

bool XItemHandler_AI_Character::HoldsAttackToken() const
{
    return (m_BehaviourFlags & BF_ALWAYS_ATTACKER) || g_AIManager.m_pAttacker == this;
}

bool XItemHandler_AI_Character::IsOnPlayerMesh() const
{
    return m_NavMesh == g_AIManager.m_PlayerNavMesh && (m_IgnoresRegion || m_Region == g_AIManager.m_PlayerRegion);
}

bool XItemHandler_AI_Character::IsHeldByPlayerMagnet() const
{
    return g_PlayerHandler && GetItem() && g_PlayerHandler->GetWeaponHeldItem(1) == GetItem();
}

// The manager asks this of the token holder and of each character. Mesh 0 and region -1 mean not
// found, so two unknowns must not count as a match.
bool XItemHandler_AI_Character::MayAttack()
{
    if (m_BehaviourFlags & BF_NEVER_ATTACKER) return false;
    if (g_AIManager.m_PlayerNavMesh == 0 || g_AIManager.m_PlayerNavMesh != m_NavMesh) return false;
    if (!m_IgnoresRegion && (g_AIManager.m_PlayerRegion == -1 || g_AIManager.m_PlayerRegion != m_Region))
        return false;
    return IsTargetReachable();
}

bool XItemHandler_AI_Character::IsTargetReachable()
{
    XItem* target = GetTarget();
    XItem* item = GetItem();
    if (!target || !item) return true;
    if (target->GetKind() == kWatchBotKind) {
        // A height that cannot be measured counts as far out of reach.
        float height = 99999.0f;
        if (auto* h = static_cast<XItemHandler*>(target->m_pHandler)) {
            float above = 0.0f;
            if (h->GetHeightAboveGround(&above)) height = above;
        }
        KWLocatorRecord marker{};
        float reach = 0.0f;
        if (item->GetLocator(kReachMarker, &marker, 0, nullptr) != 0) reach = marker.m_Position.y - item->m_Position.y;
        const float over = height - reach;
        // Two limits stop flicker at the edge. With the marker at 2, a bot at 2.7 goes out of
        // reach, at 2.5 it still is, and at 2.2 it is back within reach.
        if (m_OutOfReach) {
            if (over < 0.3f) m_OutOfReach = 0;
        } else if (over > 0.6f) {
            m_OutOfReach = 1;
        }
        return !m_OutOfReach;
    }
    // The final-boss variant of the player (its own entity) is exempt from the height rules.
    if (target->GetKind() == kPlayerKind && target == g_PlayerItem && g_PlayerHandler &&
        target->m_GeoRef.m_Code != kFinalBossPlayerEntity) {
        float above = 0.0f;
        // Here an unknown height counts as standing on the ground, the reverse of the watch bot's
        // case.
        if (!g_PlayerHandler->GetHeightAboveGround(&above)) above = 0.0f;
        const uint8_t state = g_PlayerHandler->m_MoveState;
        // A player 2 units up is reachable in state 7 but not in state 10.
        const float limit = state >= 5 && state <= 9 ? 3.0f : 1.0f;
        if (above > limit) return false;
    }
    return true;
}

bool XItemHandler_AI_Character::CanStartAttack()
{
    if (m_BehaviourFlags & BF_FREE_ATTACKS) return true;
    const XItem* target = GetTarget();
    if (target && target == g_PlayerItem && target->GetKind() == kPlayerKind && g_PlayerHandler &&
        g_PlayerHandler->m_InvulnerabilityTimer > 0.001f)
        return false;
    // The start time is kept in the manager, so attacks by different characters are spaced by 1.5
    // seconds too. This test reads the time and does not store a new one.
    return g_AIManager.m_Clock - g_AIManager.m_LastAttackStart >= 1.5f;
}

