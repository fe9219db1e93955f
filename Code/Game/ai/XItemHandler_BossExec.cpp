/*
 * Runs one hatch of the boss as a state machine fed by the controller's calls, the frame update
 * and events from the script and the turret's animations. Attach binds the part, Close plays the
 * first close, and the script's condition 6 then makes it ready for Open. Open starts the script,
 * whose condition 5 begins the rise; from there a turret moves on by animation ends, while a
 * spawned item is slid out frame by frame. The script animator is paused while the turret or item
 * is coming out and resumed once the part is closed, and condition 6 makes the part ready again.
 */
#include "Code/Game/ai/XItemHandler_BossExec.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_BossExecBomb.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemHandler_Projectile.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemPhysics.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_BossExec::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_BossExec",
                                                      int32_t(sizeof(XItemHandler_BossExec)),
                                                      &XItemHandler_BossExec::Create, nullptr};

namespace {

constexpr HashCode kNoFile = 0xFFFFFFFFu;

// Yaw in radians from +z towards +x, with height ignored: a target along +z gives 0, one along +x
// gives atan2(1, 0), about 1.57.
float HeadingBetween(const KWVector& from, const KWVector& to) { return std::atan2(to.x - from.x, to.z - from.z); }

// Left squared to spare the square root, so compare it only with squared limits or with other
// results of this function.
float DistanceSq(const KWVector& a, const KWVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// The memory comes from MemAlloc, so the constructor has to be run by placement new; a failed
// allocation gives null and constructs nothing.
void* XItemHandler_BossExec::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossExec));
    return mem ? new (mem) XItemHandler_BossExec() : nullptr;
}

// ----- Set-up and binding -----

bool XItemHandler_BossExec::Init(int32_t script, HashCode file)
{
    XItem* item = GetItem();
    if (!item) return false;
    KWGeoFile* geo = nullptr;
    if (file == kNoFile)
        geo = GetOrLoadGeoFile(GetCurrentLevelCode(), "XItemHandler_BossExec");
    else if (EnsureFileLoaded(file))
        geo = GetGeoFile(file);
    // Nothing has been added to the item yet, so a failure up to here leaves it as it was.
    if (!GetLoadedGeoImage(geo)) return false;
    // The spawning trigger may have given the item this script already: it is taken
    // rather than shown twice.
    KWItemAnimator* animator = GetScriptAnimator();
    // Code and file must both match, since the same code in another file is a different script.
    // Callbacks are installed only on an animator made here.
    if (!animator || animator->m_GeoRef.m_Code != HashCode(script) || animator->m_GeoRef.m_pFile != geo) {
        animator = CreateItemAnimator(geo, uint32_t(script));
        if (!animator) return false;
        item->AddAnimator(animator);
        InstallScriptCallbacks(animator);
    }
    // Holds the script still, whether taken or new, until SetScriptActive starts it at the end of
    // the first close.
    animator->m_Flags &= uint16_t(~KWPlacementItem::FLAG_ACTIVE);
    return SetSkin(kTurretSkins[g_Random.Next() % 3]);
}

KWItemAnimator_Anim* XItemHandler_BossExec::GetSkeletalAnimator() const
{
    XItem* item = GetItem();
    return item ? static_cast<KWItemAnimator_Anim*>(item->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class))
                : nullptr;
}

// Used for the first skin and again at each turret opening. An animator already on the item is
// rebound rather than joined by a second one, so GetSkeletalAnimator keeps finding the same
// object.
bool XItemHandler_BossExec::SetSkin(HashCode file)
{
    XItem* item = GetItem();
    if (!item || !EnsureFileLoaded(file)) return false;
    KWGeoFile* geo = GetGeoFile(file);
    if (!GetLoadedGeoImage(geo)) return false;
    KWItemAnimator_Anim* anim = GetSkeletalAnimator();
    // Tracks ownership: an animator made here belongs to this method until AddAnimator, so a
    // failed Bind must delete it, while one already on the item must be left alone.
    const bool made = anim == nullptr;
    if (made) anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
    if (!anim) return false;
    if (!anim->Bind(geo, kTurretSkeleton)) {
        if (made) DeleteItemAnimator(anim);
        return false;
    }
    if (made) {
        // Hidden until a turret opens.
        anim->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
        item->AddAnimator(anim);
    }
    anim->SetScale({kTurretScale, kTurretScale, kTurretScale, 1.0f});
    anim->m_TransformFlags |= KWPlacementItem::XF_SCALE;
    // Active: the turret's animations run (and post their ends, which move the part on)
    // from the binding on, the first close included, shown or not.
    anim->m_Flags |= KWPlacementItem::FLAG_ACTIVE;
    // The turret's animation starts again from the bind pose of the new skin.
    m_CurrentAnim = int32_t(kAnimBlend);
    return true;
}

// Mode 1 makes the bound part count as a turret. Nothing plays yet: the idle is only requested,
// and the next Update starts it because STATE_BOUND is one of the animated states.
bool XItemHandler_BossExec::Attach(XTrigger_BossExecController* controller, int32_t index)
{
    if (!controller) return false;
    m_pController = controller;
    m_ChildIndex = index;
    m_CurrentAnim = int32_t(kAnimBlend);
    m_Mode = 1;
    m_PartState = STATE_BOUND;
    m_RequestedAnim = int32_t(kAnimOpenIdle);
    m_AnimState = STATE_BOUND;
    return true;
}

// Only records the request; ApplyWantedAnimation starts it on a later Update. The last request
// before that wins: at the end of a rise the open idle is asked for first, and a strike chosen
// straight after replaces it.
void XItemHandler_BossExec::Want(int32_t state, HashCode anim)
{
    m_PartState = state;
    m_AnimState = state;
    m_RequestedAnim = int32_t(anim);
}

void XItemHandler_BossExec::SetScriptActive(bool on)
{
    KWItemAnimator_Script* script = GetScriptAnimator();
    if (!script) return;
    KWItemAnimator* animator = script;
    if (on)
        animator->m_Flags |= KWPlacementItem::FLAG_ACTIVE;
    else
        animator->m_Flags &= uint16_t(~KWPlacementItem::FLAG_ACTIVE);
}

// Both flags change together, so hiding the turret also stops its animations and their end events.
// That differs from SetSkin, which leaves a new animator hidden but running.
void XItemHandler_BossExec::SetTurretShown(bool on)
{
    KWItemAnimator_Anim* anim = GetSkeletalAnimator();
    if (!anim) return;
    constexpr uint16_t kShown = KWPlacementItem::FLAG_VISIBLE | KWPlacementItem::FLAG_ACTIVE;
    if (on)
        anim->m_Flags |= kShown;
    else
        anim->m_Flags &= uint16_t(~kShown);
    anim->m_WorldValid = 0;
}

// ----- Opening and closing -----

bool XItemHandler_BossExec::Open(int32_t mode, float minTime, float maxTime)
{
    if (m_PartState == STATE_READY && mode >= 1 && mode <= 6) {
        m_Mode = mode;
        if (IsTurretMode()) {
            SetSkin(kTurretSkins[g_Random.Next() % 3]);
            SetTurretShown(true);
        } else if (!Spawn(mode)) {
            // The part state has not been changed yet, so a failed spawn leaves the part ready for
            // another Open.
            m_Mode = 0;
            return false;
        }
        if (m_AnimState == m_PartState) m_AnimState = STATE_OPENING;
        m_PartState = STATE_OPENING;
        SetScriptActive(true);
        m_OpenTime = 0.0f;
        // The hit count and last sequence start afresh, so weak hits from an earlier opening do
        // not carry over to this one.
        m_HitCount = 0;
        m_LastHitSequence = 0xFFFF;
        // A point between the two times: with 60 and 180, a draw of 0.5 gives 60 + 0.5 * 120 =
        // 120.
        m_OpenLimit = minTime + g_Random.NextFloat() * (maxTime - minTime);
        return true;
    }
    // Return from a duck, attack or strike. The mode and times passed in are ignored and
    // m_OpenTime is kept, so the turret goes on with what was left of its opening instead of
    // gaining a new one.
    if (m_PartState >= STATE_DUCKING && m_PartState <= STATE_STRIKING) {
        m_PartState = STATE_OPEN;
        if (IsTurretMode()) {
            m_RequestedAnim = int32_t(kAnimOpenIdle);
            m_AnimState = STATE_OPEN;
        }
        return true;
    }
    return false;
}

// Has an effect only between Attach and the first close. The end of the close animation then takes
// the part to STATE_CLOSED in HandleEvent.
void XItemHandler_BossExec::Close()
{
    if (m_PartState == STATE_BOUND) Want(STATE_CLOSING, kAnimClose);
}

XItem* XItemHandler_BossExec::Spawn(int32_t mode)
{
    XItem* item = GetItem();
    KWLocatorRecord breech{};
    // An item still waiting in m_pSpawned refuses a new one, since storing another would lose the
    // only pointer PushOut uses to move and release the first.
    if (!item || !g_PlayerItem || !GetScriptAnimator() || m_pSpawned ||
        !item->GetLocator(kBreech, &breech, 0, nullptr))
        return nullptr;
    const KWVector at = breech.m_Position;
    const float yaw = HeadingBetween(item->m_Position, g_PlayerItem->m_Position);
    XItem* spawned = nullptr;
    if (mode == 2 || mode == 3) {
        spawned = XTrigger_AI_Character::SpawnCharacter(mode == 2 ? kMonsterVariantA : kMonsterVariantB,
                                                        kMonsterKind, at, yaw);
        if (!spawned) return nullptr;
        auto* handler = static_cast<XItemHandler*>(spawned->m_pHandler);
        // The character is registered only once it has its physics; when that fails it is still
        // owned here and is deleted.
        if (!XTrigger_AI_Character::AttachPhysics(spawned, handler, &XItemPhysics_Character::s_Class)) {
            delete spawned;
            return nullptr;
        }
        XTrigger_AI_Character::RegisterCharacterItem(spawned);
        if (IsKindOf(handler, &XItemHandler_AI_Character::s_Class)) {
            auto* character = static_cast<XItemHandler_AI_Character*>(handler);
            character->OnSpawned(nullptr);
            character->m_IgnoresRegion = 1;
            character->m_BehaviourFlags |= XItemHandler_AI_Character::kNavHoldFlag;
        }
    } else if (mode == 5) {
        spawned = SpawnPickup(at, {0, yaw, 0, 0}, kPickup, 1, -1, -1);
        if (!spawned) return nullptr;
        if (IsKindOf(spawned->m_pHandler, &XItemHandler_Pickup::s_Class)) {
            auto* pickup = static_cast<XItemHandler_Pickup*>(spawned->m_pHandler);
            pickup->m_LifeTime = 2.0f;
            pickup->m_PickupFlags |= XItemHandler_Pickup::PICKUP_REMOVE_AT_END;
        }
    } else if (mode == 6) {
        KWGeoFile* file = GetOrLoadGeoFile(kBombFile, "Exec Boss");
        if (!GetLoadedGeoImage(file)) return nullptr;
        spawned = XGameItemEnv::CreateItem(file, int32_t(kBombEntity), &XItemHandler_BossExecBomb::s_Class);
        if (!spawned) return nullptr;
        // The animator is optional here: a bomb without one is still placed, added and returned.
        if (KWItemAnimator* animator = CreateItemAnimator(file, kBombEntity)) spawned->AddAnimator(animator);
        spawned->SetPosition({at.x, at.y, at.z, 1.0f});
        spawned->SetRotation({0, 0, 0, 0});
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(spawned, 0, 20);
        SetItemListMask(spawned, kSpawnListBit);
    } else {
        return nullptr;
    }
    // Hidden and suspended while inside the hatch. PushOut undoes both at the muzzle, so a change
    // to one side needs the matching change in the other.
    spawned->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    if (spawned->m_pPhysics) spawned->m_pPhysics->m_Flags |= KWItemPhysics::FLAG_SUSPENDED;
    spawned->SetFadeLevel(1.0f);
    spawned->UpdateAnimators();
    // The bit is added to the item's present mask, so the lists it is already on are kept.
    SetItemListMask(spawned, spawned->m_GameListMask | kSpawnListBit);
    m_pSpawned = spawned;
    return spawned;
}

// ----- Frame -----

void XItemHandler_BossExec::DropDeadItems()
{
    // ValidateItem comes first because the stored pointer may outlive its item; IsKilled may be
    // called only on an item the environment still knows.
    if (m_pSpawned && (!g_GameItemEnv.ValidateItem(m_pSpawned) || m_pSpawned->IsKilled())) m_pSpawned = nullptr;
    if (m_pReleased && (!g_GameItemEnv.ValidateItem(m_pReleased) || m_pReleased->IsKilled())) m_pReleased = nullptr;
}

bool XItemHandler_BossExec::Update()
{
    // Runs before the switch so that the states below test and use only pointers that have just
    // been checked.
    DropDeadItems();
    XItem* item = GetItem();
    bool animate = true;
    switch (m_PartState) {
    case STATE_UNBOUND: animate = false; break;
    case STATE_READY:
        animate = false;
        // The limit is a squared 4, so an item within 2 units on the ground plane blocks the part.
        // IsReady is then false and Open refuses until the item has moved off or is gone.
        if (item && m_pReleased && m_pReleased->GetDistanceSquaredXZ(item->m_Position) <= kBlockDistanceSq)
            m_PartState = STATE_BLOCKED;
        break;
    case STATE_BLOCKED:
        animate = false;
        if (!item || !m_pReleased || m_pReleased->GetDistanceSquaredXZ(item->m_Position) > kBlockDistanceSq)
            m_PartState = STATE_READY;
        break;
    case STATE_RISING:
        // A waiting item means a spawn mode; without one it is the turret that rises, and it
        // already turns to the player on the way up.
        if (m_pSpawned)
            PushOut();
        else
            TurnToPlayer();
        break;
    case STATE_OPEN:
        // Time counts only in STATE_OPEN, so ducking, attacking and striking do not use up the
        // opening.
        m_OpenTime += g_FrameRate.frameFactor;
        if (m_OpenTime >= m_OpenLimit) {
            Want(STATE_CLOSING, kAnimClose);
        } else {
            DuckCheck();
            TurnToPlayer();
        }
        break;
    case STATE_ATTACKING: TurnToPlayer(); break;
    case STATE_STRIKING: m_Strike.Update(); break;
    default: break;
    }
    if (animate) ApplyWantedAnimation();
    return XItemHandler_Script::Update();
}

void XItemHandler_BossExec::ApplyWantedAnimation()
{
    if (m_RequestedAnim == m_CurrentAnim || m_RequestedAnim == -1) return;
    KWItemAnimator_Anim* anim = GetSkeletalAnimator();
    // The current animation changes only when the commands were run, so a request that fails is
    // tried again on the next animated frame.
    if (anim && anim->RunAnimCommands(HashCode(m_CurrentAnim), HashCode(m_RequestedAnim), kAnimBlend))
        m_CurrentAnim = m_RequestedAnim;
}

void XItemHandler_BossExec::TurnToPlayer()
{
    KWItemAnimator_Anim* anim = GetSkeletalAnimator();
    XItem* item = GetItem();
    if (!anim || !item || !g_PlayerItem) return;
    // The target is a world heading but the animator's rotation is relative to its parents, so
    // their yaws are added for the comparison and taken off again before storing. With parents at
    // 1.0 and own yaw 0.2, a target of 2.2 moves the heading from 1.2 to 1.25, and 0.25 is stored.
    float parents = 0.0f;
    for (const KWPlacementItem* p = anim->m_pParent; p; p = p->m_pParent) parents += p->m_Rotation.y;
    const float current = anim->m_Rotation.y + parents;
    const float target = HeadingBetween(item->m_Position, g_PlayerItem->m_Position);
    const float next = AngleLerp(current, target, 0.05f);
    // Each call covers a twentieth of the gap, so turning stops once the gap is about 0.02 radians
    // (0.02 * 0.05 = 0.001).
    if (std::fabs(next - current) > 0.001f) {
        KWVector rotation = anim->m_Rotation;
        rotation.y = next - parents;
        anim->SetRotation(rotation);
    }
}

void XItemHandler_BossExec::DuckCheck()
{
    if (m_Mode != 1 && m_Mode != 4) return;
    XItem* item = GetItem();
    if (!item || !g_PlayerItem || !g_PlayerHandler) return;
    // Within 4 units, height included, as the limit is a squared 16.
    if (item->GetDistanceSquared(g_PlayerItem->m_Position) <= kDuckDistanceSq &&
        g_PlayerHandler->m_MoveState == kCrouchMoveState)
        Duck();
}

void XItemHandler_BossExec::Duck()
{
    // Does nothing while the turret is rising or already ducking, so repeated hits do not restart
    // the duck.
    if ((m_Mode == 1 || m_Mode == 4) &&
        (m_PartState == STATE_OPEN || m_PartState == STATE_ATTACKING || m_PartState == STATE_STRIKING))
        Want(STATE_DUCKING, kAnimDuck);
}

void XItemHandler_BossExec::Strike()
{
    // The state must already be STATE_OPEN, which is why HandleEvent sets it before calling this.
    // The animation's end brings the part back through Open.
    if (m_PartState != STATE_OPEN) return;
    Want(STATE_STRIKING, kAnimStrike);
    // The strike lasts as long as its animation: the largest float as its lifetime.
    m_Strike.Begin(kStrikeMarker, 3.4028235e38f, GetItem(), nullptr, 0);
}

void XItemHandler_BossExec::AttackMode4()
{
    if (m_PartState == STATE_OPEN) Want(STATE_ATTACKING, kAnimAttack);
}

void XItemHandler_BossExec::PushOut()
{
    XItem* item = GetItem();
    KWLocatorRecord breech{}, muzzle{};
    if (!item || !item->GetLocator(kBreech, &breech, 0, nullptr) || !item->GetLocator(kMuzzle, &muzzle, 0, nullptr))
        return;
    const KWVector d = muzzle.m_Position - breech.m_Position;
    // A twentieth of the breech-to-muzzle path per frame unit: with a frame factor of 1, a 10 unit
    // path is covered in steps of 0.5, about 20 frames.
    const float step = 0.05f * g_FrameRate.frameFactor;
    const KWVector at = m_pSpawned->m_Position;
    const KWVector next{at.x + d.x * step, at.y + d.y * step, at.z + d.z * step, at.w};
    const float before = DistanceSq(at, muzzle.m_Position), after = DistanceSq(next, muzzle.m_Position);
    // Keeps sliding only while the step brings the item closer and does not yet reach the muzzle.
    // A long frame that would overshoot fails the first test, so the item is put exactly on the
    // muzzle below instead of swinging past it.
    if (after < before && after > 0.001f) {
        m_pSpawned->SetPosition(next);
        return;
    }
    XItem* spawned = m_pSpawned;
    spawned->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    spawned->SetPosition({muzzle.m_Position.x, muzzle.m_Position.y, muzzle.m_Position.z, at.w});
    if (spawned->m_pPhysics) spawned->m_pPhysics->m_Flags &= uint16_t(~KWItemPhysics::FLAG_SUSPENDED);
    // A spawn mode skips the open and closing states. The resumed script can then get condition 6
    // answered, which makes the part ready.
    m_PartState = STATE_CLOSED;
    SetScriptActive(true);
    if (IsKindOf(spawned->m_pHandler, &XItemHandler_BossExecBomb::s_Class)) {
        auto* bomb = static_cast<XItemHandler_BossExecBomb*>(spawned->m_pHandler);
        bomb->m_Released = 1;
        bomb->m_FrameCount = 0;
    }
    // Handed over rather than forgotten: Update measures the distance to this item and blocks the
    // part while it stays in front of the hatch.
    m_pReleased = spawned;
    m_pSpawned = nullptr;
}

// ----- Hits, touches and script events -----

void XItemHandler_BossExec::OnItemCollision(XItemHandler* other)
{
    // Replaces the item remembered before, so the latest one to touch the part decides whether it
    // is blocked.
    if (m_PartState == STATE_READY && other && other->GetItem()) m_pReleased = other->GetItem();
}

void XItemHandler_BossExec::Register()
{
    // The part goes to STATE_HIT only when the controller accepts the hit; otherwise its state and
    // animation stay as they are.
    if (m_pController && m_pController->RegisterHit(this)) Want(STATE_HIT, kAnimHit);
}

bool XItemHandler_BossExec::OnHit()
{
    // STATE_STRIKING is left out, so a striking turret takes no hits. False means the hit was not
    // handled; once past these tests the answer is true even when the hit only causes a duck.
    const bool counting = m_PartState == STATE_RISING || m_PartState == STATE_OPEN ||
                          m_PartState == STATE_DUCKING || m_PartState == STATE_ATTACKING;
    if (!m_pController || !counting || (m_Mode != 1 && m_Mode != 4)) return false;
    const bool byPlayer =
        g_PlayerItem && (m_HitTest.m_pAttacker == g_PlayerItem || m_HitTest.m_pIgnored == g_PlayerItem);
    if (!byPlayer) {
        Duck();
        return true;
    }
    if (m_HitTest.m_Flags & kStrongHit) {
        Register();
    } else if (m_HitTest.m_Flags & kDuckOnlyHits) {
        // One attack can report several hits under one sequence number, and repeats of the last
        // number do not count. Sequences 7, 7, 8, 9 give counts 1, 1, 2, 3, so the hit with 9
        // registers.
        Duck();
    } else if (m_HitTest.m_Sequence != m_LastHitSequence) {
        m_LastHitSequence = m_HitTest.m_Sequence;
        // Tested with >= because the count is not reset here: if the controller refuses the third
        // hit, the next new one tries again.
        if (++m_HitCount >= kWeakHitsToRegister)
            Register();
        else
            Duck();
    } else {
        Duck();
    }
    return true;
}

bool XItemHandler_BossExec::FireBombShot()
{
    XItem* item = GetItem();
    KWLocatorRecord launcher{};
    XItem* shot = XItemHandler_Projectile::Create(kBombFile, kShotEntity, &XItemHandler_Projectile::s_Class,
                                                  &XItemPhysics_Projectile::s_Class);
    if (!shot) return false;
    // The shot exists before these checks, so failing them has to take it out of the environment,
    // if it is listed there, before deleting it.
    if (!item || !g_PlayerItem || !item->GetLocator(kLauncher, &launcher, 0, nullptr)) {
        if (g_GameItemEnv.ValidateItem(shot)) g_GameItemEnv.RemoveItem(shot);
        delete shot;
        return false;
    }
    auto* handler = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
    const KWVector zero{0, 0, 0, 0};
    // The shared sequence is advanced for each shot, so two shots do not launch under the same
    // number.
    handler->Launch(launcher.m_Position, zero, 0.0f, {0, item->m_Rotation.y, 0, 0}, item, XAttackHitTest::s_Sequence++,
                    5.0f, 0.2f, 0, kShotExplosion, XItemHandler_Projectile::kNoExplosion, 24.5f, 0, zero);
    if (IsKindOf(shot->m_pPhysics, &XItemPhysics_Projectile::s_Class))
        static_cast<XItemPhysics_Projectile*>(shot->m_pPhysics)->AimAt(launcher.m_Position, g_PlayerItem->m_Position,
                                                                      3.0f, 0.0f);
    return true;
}

int XItemHandler_BossExec::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() == kEventAnimEnd) {
        switch (m_PartState) {
        case STATE_RISING:
            // Set before the choice below, since AttackMode4 and Strike both refuse in other
            // states. Mode 4 attacks after each rise; the others strike on one draw in four and
            // otherwise stay idle.
            m_PartState = STATE_OPEN;
            if (IsTurretMode()) {
                m_RequestedAnim = int32_t(kAnimOpenIdle);
                m_AnimState = STATE_OPEN;
            }
            if (m_Mode == 4)
                AttackMode4();
            else if (g_Random.Next() % 4 == 0)
                Strike();
            return 0;
        case STATE_OPEN:
            // While time is left the two idles alternate, each end asking for the other. Update
            // tests the same limit, so whichever comes first after it starts the close.
            if (m_OpenTime < m_OpenLimit) {
                if (m_CurrentAnim == int32_t(kAnimOpenIdle)) {
                    // The value is dropped, but the draw still advances the shared generator, so
                    // removing it would shift later random choices.
                    g_Random.Next();
                    m_RequestedAnim = int32_t(kAnimOpenIdle2);
                } else {
                    m_RequestedAnim = int32_t(kAnimOpenIdle);
                }
                m_AnimState = STATE_OPEN;
                return 0;
            }
            Want(STATE_CLOSING, kAnimClose);
            return 0;
        case STATE_HIT: Want(STATE_CLOSING, kAnimClose); return 0;
        case STATE_DUCKING:
        case STATE_ATTACKING:
        // Mode 0 cannot start a new opening; this call takes the second branch of Open and only
        // returns the part to STATE_OPEN.
        case STATE_STRIKING: Open(0, m_OpenLimit, m_OpenLimit); return 0;
        case STATE_CLOSING:
            Want(STATE_CLOSED, kAnimClosed);
            SetScriptActive(true);
            if (m_pController) m_pController->ClearChildBit(this);
            return 0;
        default: break;
        }
    } else if (e.Id() == kEventFire) {
        FireBombShot();
        return 0;
    } else if (e.Id() == kEventCondition && (e.Arg(0) == 5 || e.Arg(0) == 6)) {
        if (e.Arg(0) == 5) {
            // Condition 5 is refused while closed and granted otherwise. The first grant during
            // STATE_OPENING also starts the rise and pauses the script, so the hatch waits while
            // the turret or item comes out.
            if (m_PartState == STATE_CLOSED) return 0;
            if (m_PartState == STATE_OPENING) {
                m_PartState = STATE_RISING;
                if (IsTurretMode()) {
                    m_RequestedAnim = int32_t(kAnimRise);
                    m_AnimState = STATE_RISING;
                }
                SetScriptActive(false);
            }
            return 1;
        }
        // Condition 6 is the counterpart: refused while opening, and in STATE_CLOSED it ends the
        // cycle by hiding the turret, making the part ready and pausing the script until the next
        // Open.
        if (m_PartState == STATE_OPENING) return 0;
        if (m_PartState == STATE_CLOSED) {
            if (m_pSpawned) {
                m_PartState = STATE_BLOCKED;
            } else {
                m_PartState = STATE_READY;
                SetTurretShown(false);
            }
            SetScriptActive(false);
        }
        return 1;
    }
    // Other events go to the base class, and so do animation ends in states the switch does not
    // handle, such as STATE_BOUND.
    return XItemHandler_Script::HandleEvent(record, value, trigger);
}
