// XItemHandler_Player: the lock-on search that feeds the head's look target and the
// weapons' aim target, the bone callback that turns the head and the weapon arm, the
// interaction target that usable items offer, its kind and floating icon, and the
// interaction moves (walk to the device, use it, the pad states).
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Npc.h"
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Interact.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWValueCheck.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Keeps the player's targets as item pointers that separate steps fill and read. UpdateTargeting
// scores nearby items into m_pLookTarget and m_pAimTarget, and the bone callback later eases the
// head and weapon arm toward them while the skeleton is posed. OfferInteractTarget settles
// m_pInteractTarget, from which UpdateInteractionInput derives m_InteractKind for the icon and, on
// a use press, starts the move. The move is driven by m_MoveState: 31 walks and turns the player
// to the goal, then 30 works the device and sends its trigger one message. Device kind 5 goes to
// 44 instead of 30, and UpdatePadUse takes it from 45 to 46.
float XItemHandler_Player::s_IconBob = 0.0f;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The square of 30 units, so that candidates can be rejected on squared distance without taking a
// root.
constexpr float kMaxTargetDistanceSq = 900.0f;
constexpr float kDefaultLockOnRange = XWeaponSlotTable::kDefaultLockOnRange;
// In radians; yaw may reach 70 degrees to either side. The aim code negates the elevation, so a
// target above the eye gives a negative pitch: the lower bound allows 70 degrees toward higher
// targets and the upper bound 40 degrees toward lower ones.
constexpr float kHeadYawLimit = 1.2217305f, kPitchDown = -1.2217305f, kPitchUp = 0.6981317f;
// The arm's yaw range is lopsided: -30 degrees on one side, the head's 70 degrees on the other.
constexpr float kArmYawMin = -0.5235988f;
constexpr HashCode kHeadBone = 0x0E000009, kArmBone = 0x0E000013, kAimMarker = 0x10000027;
constexpr HashCode kIconFile = 0x0100005D;
constexpr HashCode kWalkAnim = 0x09000003, kLeverOnAnim = 0x09000069, kLeverOffAnim = 0x0900006A,
                   kPadUseAnim = 0x090000AC, kPadLeaveAnim = 0x090000AE, kCannonAnim = 0x090000F6,
                   kUseAnim = 0x09000068;
// Kind codes of the items that offer themselves.
enum : uint8_t { kKindNpc = 11, kKindFish = 12, kKindInteract = 35, kKindPad = 76, kKindAmmo = 78, kKindShop = 82,
                 kKindSlideUnder = 88, kKindAlertIcon = 89 };
// The icon entity of each interaction kind.
constexpr int32_t kIconEntities[12] = {0x02000011, 0x02000024, 0x02000025, 0x02000026, 0x0200009A, 0x0200009B,
                                       0x0200009C, 0x0200009D, 0x020000DA, 0x020000AB, 0x02000180, 0x02000182};

// Ignores height, so callers that care about it must test y themselves, as OfferInteractTarget
// does.
float HorizontalDistanceSq(const KWVector& a, const KWVector& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}

// The mode is read from m_HealthBarStyle. Value 1 pins the look target to the watch bot, and value
// 0 lets a pad start watch bot control; with no app it counts as 0.
uint8_t ControlModeByte()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_HealthBarStyle : 0;
}

// Gives null for a null item and for an owner trigger of another class, so callers need just one
// test before using the result.
XTrigger_Interact* InteractTriggerOf(const XItem* item)
{
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Interact::s_Class) ? static_cast<XTrigger_Interact*>(trigger) : nullptr;
}

// The marker on the player's model that sits on the device while it is worked.
HashCode InteractionMarker(int32_t deviceKind)
{
    // Several device kinds share a marker. The all-ones value means the kind has none, and
    // StartInteraction then refuses to begin.
    switch (deviceKind) {
    case 0: case 7: return 0x10000013;
    case 1: return 0x10000012;
    case 5: return 0x10000026;
    default: return 0xFFFFFFFFu;
    }
}

// The matrix turned by yaw about its vertical axis and pitch about its sideways axis.
void TurnBone(KWItemRender_SkinAnim* skeleton, HashCode boneId, float yaw, float pitch)
{
    KWSkinBone* bone = skeleton ? skeleton->FindBone(boneId, 0) : nullptr;
    KWMatrix* m = bone ? skeleton->GetBoneMatrix(bone->m_Index) : nullptr;
    if (!m) return;
    const auto order = static_cast<KWEulerOrder>(4);
    const KWMatrix turn = KWMatrix::FromRotation({pitch, 0, 0, 0}, order) * KWMatrix::FromRotation({0, yaw, 0, 0}, order);
    const KWMatrix result = turn * *m;
    // A result that fails the validity check is dropped, which leaves the bone as the animation
    // posed it instead of spreading bad numbers through the skeleton.
    if (IsValidMatrix(result)) *m = result;
}

}  // namespace

// ----- Targeting -----

void XItemHandler_Player::UpdateTargeting()
{
    if (ControlModeByte() == 1 && m_pWatchBotItem) {
        m_pLookTarget = m_pWatchBotItem;
        return;
    }
    // The bot was pinned by the branch above; once that mode ends it has to be let go here, or the
    // head would keep following it.
    if (m_pLookTarget && m_pLookTarget == m_pWatchBotItem) m_pLookTarget = nullptr;
    if (m_pLookTarget && m_pLookTarget->IsKilled()) m_pLookTarget = nullptr;
    if (m_pAimTarget && m_pAimTarget->IsKilled()) m_pAimTarget = nullptr;
    // The held weapon's slot row gives the lock-on range.
    const XWeaponSlotRow* row = m_pWeapon ? m_pWeapon->GetRow() : nullptr;
    const float range = row ? row->m_LockOnRange : kDefaultLockOnRange;
    bool inCone = false;
    // Both weights are 1, so distance and angle count alike. The minimum of 5 is a squared
    // distance, which leaves out items nearer than about 2.24 units.
    XItem* t = FindPlayerTarget(1, &inCone, range, 5.0f, 1.0f, 1.0f);
    // NPCs and fish may draw the player's gaze but do not become an aim target, and neither does
    // an item outside the cone.
    m_pAimTarget = t && inCone && t->GetKind() != kKindNpc && t->GetKind() != kKindFish ? t : nullptr;
    if (t) {
        if (t == m_pLookCandidate) {
            // The first sighting sets the counter to 0 and the test uses the value before the
            // increment, so the same item must win 33 calls in a row to become the look target. A
            // different winner starts the count again.
            if (m_LookCounter++ > 30) {
                m_LookCounter = 0;
                m_pLookCandidate = nullptr;
                m_pLookTarget = t;
            }
        } else {
            m_LookCounter = 0;
            m_pLookCandidate = t;
        }
    } else if (m_pLookCandidate) {
        // Uses the same counter without resetting it, so the wait depends on how far the sighting
        // had got: from 0 it takes 31 empty calls to drop the look target, from 20 it takes 11.
        if (++m_LookCounter > 30) {
            m_pLookTarget = nullptr;
            m_pLookCandidate = nullptr;
            m_LookCounter = 0;
        }
    }
}

// Walks the given game list and returns the item with the lowest score, or null. inCone describes
// the returned item alone and is false when nothing is found. The range affects just the cone; the
// search itself reaches 30 units whatever the weapon.
XItem* XItemHandler_Player::FindPlayerTarget(int list, bool* inCone, float range, float minDistanceSq,
                                             float distanceWeight, float angleWeight)
{
    const XItem* self = GetItem();
    KWList* head = g_GameItemEnv.GetGameList(list);
    if (inCone) *inCone = false;
    if (!self || !head) return nullptr;
    const KWVector at = self->m_Position;
    const float heading = self->m_Rotation.y;
    XItem* best = nullptr;
    float bestScore = 9999999.0f;
    for (KWListNode* node = head->m_pFirst; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        if (!item || item == self || !(item->m_Flags & KWPlacementItem::FLAG_VISIBLE)) continue;
        const KWItemHandler* h = item->m_pHandler;
        if (IsKindOf(h, &XItemHandler_AI_Character::s_Class) &&
            !static_cast<const XItemHandler_AI_Character*>(h)->m_Targetable)
            continue;
        const KWVector d = item->m_Position - at;
        const float s = d.x * d.x + d.y * d.y + d.z * d.z;
        const float a = std::fabs(AngleDelta(heading, std::atan2(d.x, d.z)));
        // Keeps the half circle in front of the player. This also bounds the angle term of the
        // score to 1 before weighting, as the distance limit does for the other term.
        if (a > kPi / 2.0f || s > kMaxTargetDistanceSq || s < minDistanceSq) continue;
        // Lower is better. With both weights at 1, an item 15 units straight ahead scores 225/900
        // = 0.25 and beats one 6 units away at 45 degrees, which scores 0.04 + 0.5 = 0.54.
        const float score = s * (1.0f / kMaxTargetDistanceSq) * distanceWeight + a * (2.0f / kPi) * angleWeight;
        // On equal scores the item found earlier in the list stays.
        if (score >= bestScore) continue;
        bestScore = score;
        best = item;
        bool cone = false;
        if (s < range * range) {
            const float f = std::clamp(1.0f - std::sqrt(s) / range, 0.0f, 1.0f);
            // The allowed angle widens as the item gets closer: 15 degrees at the edge of the
            // range, up to 80 degrees at no distance. With a range of 10 and an item 5 units away,
            // f is 0.5 and the limit is 47.5 degrees.
            cone = a < 0.2617994f + 1.134464f * f;
        }
        // Overwritten with each new best item, so an earlier candidate's answer cannot linger.
        if (inCone) *inCone = cone;
    }
    return best;
}

// Receives just a skeleton, so it climbs from the owning animator to the root item and its
// handler, checking the class before the cast to the player. The effects are applied after the aim
// and therefore work on bones that are already turned.
void XItemHandler_Player::PlayerBoneCallback(int callNumber, KWItemRender* skeleton)
{
    if (callNumber != 1 || !skeleton) return;
    auto* animator = static_cast<KWItemAnimator*>(skeleton->m_pOwner);
    KWPlacementItem* root = animator ? animator->GetRootItem() : nullptr;
    KWItemHandler* handler = IsKindOf(root, &KWItem::s_Class) ? static_cast<KWItem*>(root)->m_pHandler : nullptr;
    if (!IsKindOf(handler, &XItemHandler_Player::s_Class)) return;
    auto* player = static_cast<XItemHandler_Player*>(handler);
    auto* skin = static_cast<KWItemRender_SkinAnim*>(skeleton);
    player->UpdateHeadAim(skin);
    player->m_Effects.ApplyToSkeleton(skin);
}

// Turns the arm first, then eases the stored head angles and applies them to the bone. The angles
// are kept between calls, so losing the target or MOVE_HEAD_TURN brings the head back to rest
// gradually.
void XItemHandler_Player::UpdateHeadAim(KWItemRender_SkinAnim* skeleton)
{
    UpdateArmAim(skeleton);
    XItem* item = GetItem();
    if (!item) return;
    // The target was chosen in another step and may have gone since, so it is checked before it is
    // dereferenced.
    if (m_pLookTarget && !g_GameItemEnv.ValidateItem(m_pLookTarget)) m_pLookTarget = nullptr;
    float yaw = 0.0f, pitch = 0.0f;
    if (m_pLookTarget && (m_MoveFlags & MOVE_HEAD_TURN)) {
        KWLocatorRecord rec{};
        // Fallback eye height for when the head bone's locator cannot be read.
        KWVector eye = item->m_Position + KWVector{0.0f, 1.8f, 0.0f, 0.0f};
        if (item->GetLocator(kHeadBone, &rec, 0, nullptr) != 0) eye = rec.m_Position;
        KWVector aim = m_pLookTarget->m_Position;
        if (m_pLookTarget->GetLocator(kAimMarker, &rec, 0, nullptr) != 0) aim = rec.m_Position;
        const KWVector d = aim - eye;
        yaw = std::clamp(AngleDelta(item->m_Rotation.y, std::atan2(d.x, d.z)), -kHeadYawLimit, kHeadYawLimit);
        pitch = std::clamp(-std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), kPitchDown, kPitchUp);
    }
    // Covers a tenth of the remaining angle per call: from 0 toward 1.0 it goes 0.1, 0.19, 0.271.
    // The speed therefore depends on how often this is called.
    m_HeadYaw += (yaw - m_HeadYaw) * 0.1f;
    m_HeadPitch += (pitch - m_HeadPitch) * 0.1f;
    TurnBone(skeleton, kHeadBone, m_HeadYaw, m_HeadPitch);
}

// Works like the head, but measures from a fixed 1.8 units above the player's position to the
// target's own position, with no locators. With no weapon it returns before the easing, so the
// stored angles stay as they were until a weapon is held again.
void XItemHandler_Player::UpdateArmAim(KWItemRender_SkinAnim* skeleton)
{
    // Without a weapon the arm rests.
    if (!m_pWeapon) return;
    XItem* item = GetItem();
    if (!item) return;
    if (m_pAimTarget && !g_GameItemEnv.ValidateItem(m_pAimTarget)) m_pAimTarget = nullptr;
    float yaw = 0.0f, pitch = 0.0f;
    // Only a weapon that uses the lock-on target (not the bare hand or the control stick)
    // swings the arm toward it.
    if (m_pAimTarget && (m_pWeapon->m_SlotFlags & XWeaponSlotTable::SLOT_LOCK_ON) && (m_MoveFlags & MOVE_ARM_AIM)) {
        const KWVector d = m_pAimTarget->m_Position - (item->m_Position + KWVector{0.0f, 1.8f, 0.0f, 0.0f});
        yaw = std::clamp(AngleDelta(item->m_Rotation.y, std::atan2(d.x, d.z)), kArmYawMin, kHeadYawLimit);
        pitch = std::clamp(-std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), kPitchDown, kPitchUp);
    }
    m_ArmYaw += (yaw - m_ArmYaw) * 0.1f;
    m_ArmPitch += (pitch - m_ArmPitch) * 0.1f;
    // The yaw is negated for this bone but not for the head; m_ArmYaw itself keeps the same sign
    // convention as m_HeadYaw.
    TurnBone(skeleton, kArmBone, -m_ArmYaw, m_ArmPitch);
}

// ----- Interaction target -----

void XItemHandler_Player::OfferInteractTarget(XItem* item, const KWVector& position, float range, float maxAngle)
{
    XItem* self = GetItem();
    if (!self) return;
    const KWVector d = self->m_Position - position;
    XItem* current = m_pInteractTarget;
    if (current && current != self) {
        // The walk and the device move read m_pInteractTarget throughout, so no other item may
        // replace it while they run.
        if (m_MoveState == 30 || m_MoveState == 31) return;
        const uint8_t kind = current->GetKind();
        const bool keep = kind == kKindInteract || kind == kKindPad || kind == kKindAmmo ||
                          kind == kKindSlideUnder || kind == kKindAlertIcon ||
                          (kind == kKindNpc && m_InteractKind != kKindNpc);
        // An item of another kind can push out a current target that is out of reach, measured
        // against the new item's range. The kinds in keep are exempt.
        if (!keep && item && item->GetKind() != kind &&
            HorizontalDistanceSq(current->m_Position, self->m_Position) > range * range)
            ClearInteractTarget(current);
    }
    const bool outOfRange = d.x * d.x + d.z * d.z > range * range || std::fabs(d.y) > 1.5f;
    // A maxAngle of pi or more switches the facing test off. The signs are reversed because d
    // points from the item to the player.
    const bool outOfAngle =
        maxAngle < kPi && std::fabs(AngleDelta(self->m_Rotation.y, std::atan2(-d.x, -d.z))) > maxAngle;
    if (outOfRange || outOfAngle) {
        ClearInteractTarget(item);
        return;
    }
    const float h = self->m_Rotation.y;
    // Items compete by distance to a point one unit in front of the player, which favours what is
    // being faced. For a player at the origin with heading 0, an item at z = 1.5 (0.25 squared)
    // beats one at x = 0.8 beside the player (1.64 squared).
    const KWVector ahead = self->m_Position + KWVector{std::sin(h), 0.0f, std::cos(h), 0.0f};
    XItem* target = m_pInteractTarget;
    const auto distSq = [&ahead](const KWVector& p) {
        const KWVector e = p - ahead;
        return e.x * e.x + e.y * e.y + e.z * e.z;
    };
    // On a tie the newcomer wins, which also lets the current target renew its own offer.
    if (target && item && distSq(position) > distSq(target->m_Position)) return;
    if (item && item->GetKind() == kKindNpc && m_pWatchBotItem) {
        const XItem* bot = g_GameItemEnv.ValidateItem(m_pWatchBotItem);
        KWItemHandler* h = bot ? bot->m_pHandler : nullptr;
        XWatchBotMode* mode = IsKindOf(h, &XItemHandler_WatchBot::s_Class)
                                  ? static_cast<XItemHandler_WatchBot*>(h)->GetModeObject(1)
                                  : nullptr;
        // While the bot is carrying out a command action, NPCs are turned away as targets.
        if (mode && mode->GetState() == XWatchBotMode::kStateCommandAction) {
            ClearInteractTarget(item);
            return;
        }
    }
    m_pInteractTarget = item;
}

void XItemHandler_Player::OfferNearbyInteractTarget(XItem* item, float maxAngle)
{
    if (item) OfferInteractTarget(item, item->m_Position, 2.5f, maxAngle);
}

// Returns true when there is a target to handle, even if m_InteractKind stays at -1, which means
// no icon. The result is worked out afresh on each call, so UpdateInteractionInput must run this
// before reading the kind.
bool XItemHandler_Player::ChooseInteractionKind()
{
    m_InteractKind = -1;
    XItem* target = m_pInteractTarget;
    const XItem* self = GetItem();
    if (!target || !self) return false;
    switch (m_MoveState) {
    case 19: case 39: case 40: case 41: return false;
    default: break;
    }
    auto* owner = static_cast<KWTrigger*>(target->m_pOwnerTrigger);
    switch (target->GetKind()) {
    case kKindNpc:
        m_InteractKind = 2;
        if (IsKindOf(owner, &XTrigger_NPC::s_Class))
            m_InteractKind = int8_t(static_cast<XTrigger_NPC*>(owner)->GetInteractionIcon());
        return true;
    case kKindInteract: m_InteractKind = 6; return true;
    case kKindPad: m_InteractKind = 3; return true;
    case kKindAmmo: m_InteractKind = 9; return true;
    case kKindSlideUnder: m_InteractKind = 5; return true;
    case kKindAlertIcon:
        // The low byte becomes signed, so values of 128 and above turn negative and show no icon.
        if (owner) m_InteractKind = int8_t(owner->GetParameterWord(0) & 0xFF);
        return true;
    default: break;
    }
    XTrigger_Interact* trigger = InteractTriggerOf(target);
    if (!trigger || !trigger->CanInteract()) return true;
    const int32_t device = trigger->GetInteractionKind();
    // Other device kinds can be worked from either side, so they skip the direction test below.
    if (device != 0 && device != 5) {
        m_InteractKind = 0;
        return true;
    }
    KWVector u = {target->m_Position.x - self->m_Position.x, 0.0f, target->m_Position.z - self->m_Position.z, 0.0f};
    const float length = std::sqrt(u.x * u.x + u.z * u.z);
    if (length > 0.00001f) u = u * (1.0f / length);
    const float th = target->m_Rotation.y;
    // Cosine between the direction from player to target and the target's own heading. With the
    // target at the origin and heading 0, a player at z = -2 gets 1 and one at z = 2 gets -1, so
    // the player must approach along the heading. The shop's 0.6 narrows this to about 53 degrees
    // either way.
    const float q = u.x * std::sin(th) + u.z * std::cos(th);
    if (q > (target->GetKind() == kKindShop ? 0.6f : 0.0f)) m_InteractKind = device == 5 ? 1 : 0;
    return true;
}

void XItemHandler_Player::UpdateInteractionInput()
{
    if (!ChooseInteractionKind()) return;
    XGameControls* controls = GetControls();
    const bool use = controls && controls->JustPressed(kActionMultiUse);
    XItem* target = m_pInteractTarget;
    // Comes before the kind tests, so an item whose trigger asks for icon 10 fires its outputs
    // instead of being handled as an NPC or device.
    if (m_InteractKind == 10) {
        if (use) g_TriggerManager.FireOutputs(static_cast<KWTrigger*>(target->m_pOwnerTrigger));
        return;
    }
    if (target->GetKind() == kKindNpc) {
        if (use) {
            ResetMoveState();
            if (IsKindOf(target->m_pHandler, &XItemHandler_Npc::s_Class))
                static_cast<XItemHandler_Npc*>(target->m_pHandler)->OnInteract(GetItem());
        }
        return;
    }
    if (target->GetKind() == kKindPad) {
        m_InteractKind = 3;
        if (use) {
            if (ControlModeByte() == 0) StartWatchBotControl(target, true);
            // The pad is dropped on a press whether or not control was started.
            m_pInteractTarget = nullptr;
        }
        return;
    }
    if (m_MoveState == 30) return;
    if (use) StartInteraction();
}

// Plans the whole approach in advance: the goal, the step per call and the turn per call. A
// refusal returns false with m_MoveState untouched, although m_InteractFacing and MOVE_FROM_BEHIND
// have already been reset.
bool XItemHandler_Player::StartInteraction()
{
    XItem* self = GetItem();
    XItem* target = m_pInteractTarget;
    XTrigger_Interact* trigger = InteractTriggerOf(target);
    if (!self || !trigger) return false;
    m_InteractFacing = 0.0f;
    m_MoveFlags &= ~MOVE_FROM_BEHIND;
    KWVector u = {target->m_Position.x - self->m_Position.x, 0.0f, target->m_Position.z - self->m_Position.z, 0.0f};
    const float length = std::sqrt(u.x * u.x + u.z * u.z);
    if (length > 0.00001f) u = u * (1.0f / length);
    const float th = target->m_Rotation.y;
    const float q = u.x * std::sin(th) + u.z * std::cos(th);
    const int32_t k = trigger->GetInteractionKind();
    if (k != 0 && k != 5) {
        if (q < 0.0f) {
            // Option bit 0x2 forbids working a kind 1 device from behind.
            if (k == 1 && (trigger->GetOptions() & 0x2)) return false;
            m_MoveFlags |= MOVE_FROM_BEHIND;
            m_InteractFacing = kPi;
        }
    } else if (q <= (target->GetKind() == kKindShop ? 0.6f : 0.0f)) {
        return false;
    }
    KWLocatorRecord marker{};
    const HashCode markerId = InteractionMarker(k);
    if (markerId == 0xFFFFFFFFu || self->GetLocator(markerId, &marker, 0, nullptr) == 0) return false;
    const float r = std::sqrt(HorizontalDistanceSq(marker.m_Position, self->m_Position));
    const float a = th + m_InteractFacing;
    // The goal lies the marker's horizontal reach short of the device. For a target at the origin
    // with heading 0 and r = 0.8 it is z = -0.8; from behind, a grows by pi and the goal is z =
    // 0.8.
    m_InteractGoal = target->m_Position - KWVector{r * std::sin(a), 0.0f, r * std::cos(a), 0.0f};
    m_InteractGoal.w = 1.0f;
    const float walk = std::sqrt(HorizontalDistanceSq(m_InteractGoal, self->m_Position));
    // About 0.05 units per step: a walk of 1.5 units takes 30 steps. The count must fit a byte, so
    // beyond 12.75 units the steps grow longer, and the minimum of 1 avoids a division by zero.
    const int32_t n = std::clamp(int32_t(walk * 20.0f + 0.5f), 1, 255);
    m_StepCounter = uint8_t(n);
    m_InteractionStep = (m_InteractGoal - self->m_Position) * (1.0f / float(n));
    // The walk keeps the player's own height and leaves the position's w unchanged.
    m_InteractionStep.y = m_InteractionStep.w = 0.0f;
    const float turn = AngleDelta(self->m_Rotation.y, a);
    // Steps of at most 10 degrees (rounded up: a truncated count would turn further).
    const int32_t steps = std::clamp(int32_t(std::ceil(std::fabs(turn) * 5.729578f)), 1, n);
    m_TurnSteps = uint8_t(steps);
    m_InteractTurnStep = turn / float(steps);
    m_InteractDeviceKind = k;
    m_MoveState = 31;
    RequestAnimation(kWalkAnim);
    m_RunBlend = 0.0f;
    if (KWItemAnimator_Anim* anim = GetAnimAnimator()) {
        for (int layer : {0, 1})
            if (KWItemCtrl* ctrl = anim->GetLayerController(layer)) ctrl->SetWeight(0.0f);
    }
    return true;
}

// Takes one planned step per call. The call that finds the counter at zero does not step; it
// changes the state and starts the animation for the device kind.
void XItemHandler_Player::InteractionWalk()
{
    XItem* self = GetItem();
    if (!self) return;
    if (m_StepCounter != 0) {
        --m_StepCounter;
        if (m_TurnSteps != 0) {
            --m_TurnSteps;
            self->m_Rotation.y += m_InteractTurnStep;
        }
        self->m_Position = self->m_Position + m_InteractionStep;
        // Cleared after each direct change of position or rotation here, so that the stored world
        // transform is not taken as current.
        self->m_WorldValid = 0;
        return;
    }
    m_MoveState = 30;
    KWLocatorRecord marker{};
    const HashCode markerId = InteractionMarker(m_InteractDeviceKind);
    if (markerId != 0xFFFFFFFFu && self->GetLocator(markerId, &marker, 0, nullptr) != 0) {
        self->m_Position.x += m_InteractGoal.x - marker.m_Position.x;
        self->m_Position.z += m_InteractGoal.z - marker.m_Position.z;
        self->m_WorldValid = 0;
    }
    XTrigger_Interact* trigger = InteractTriggerOf(m_pInteractTarget);
    switch (m_InteractDeviceKind) {
    case 1: {
        const uint8_t* on = trigger ? trigger->GetTimerFlag() : nullptr;
        const bool isOn = on && *on;
        const bool behind = (m_MoveFlags & MOVE_FROM_BEHIND) != 0;
        // The animation depends on the side as well as the state, because a lever moves the
        // opposite way when seen from behind. Off from the front and on from behind both use the
        // on animation; the other two cases use the off animation.
        RequestAnimation(isOn == behind ? kLeverOnAnim : kLeverOffAnim);
        break;
    }
    case 5:
        m_MoveState = 44;
        m_LeaveDelay = 20;
        EquipWeaponSlot(0);
        m_WaitingWeaponId = m_CurrentWeaponId;
        RequestAnimation(kPadUseAnim);
        break;
    case 7: RequestAnimation(kCannonAnim); break;
    default: RequestAnimation(kUseAnim); break;
    }
}

// In state 30 it waits for m_AnimFlags[0] to become 1 and then messages the trigger. Setting the
// flag to 2 afterwards stops the same animation from sending twice; if there is no trigger or
// manager the flag stays at 1 and the next call tries again.
void XItemHandler_Player::UpdateInteraction()
{
    SelectCameraPreset(1);
    if (m_MoveState == 31) {
        InteractionWalk();
        return;
    }
    if (m_MoveState != 30 || m_AnimFlags[0] != 1) return;
    auto* trigger = m_pInteractTarget ? static_cast<KWTrigger*>(m_pInteractTarget->m_pOwnerTrigger) : nullptr;
    if (!trigger || !trigger->m_pManager) return;
    const uint8_t* on = trigger->GetTimerFlag();
    trigger->m_pManager->SendMessage(trigger, on && *on ? 0x200 : 0x100);
    m_AnimFlags[0] = 2;
}

void XItemHandler_Player::UpdatePadUse()
{
    if (m_MoveState != 45) return;
    // Twenty calls pass in state 45 before the button is looked at.
    if (m_LeaveDelay > 0) {
        --m_LeaveDelay;
        return;
    }
    XGameControls* controls = GetControls();
    // Holding the use action keeps the player at the pad; letting go, or losing the target, starts
    // the leaving move.
    if ((controls && controls->IsDown(kActionMultiUse)) && m_pInteractTarget) return;
    m_MoveFlags |= MOVE_FRAME_MARKER;
    SelectWeapon(HashCode(m_WaitingWeaponId), 1);
    m_MoveState = 46;
    RequestAnimation(kPadLeaveAnim);
}

// ----- Interaction icon -----

void XItemHandler_Player::DisplayInteractAwarnessIcon()
{
    XItem* self = GetItem();
    if (!self) return;
    bool hidden = false;
    switch (m_MoveState) {
    case 14: case 19: case 20: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 51: case 52:
    case 60: hidden = true; break;
    default: break;
    }
    const bool dying = m_MoveState == STATE_DYING || m_MoveState == STATE_DYING_AFTER_HIT;
    bool botBusy = false;
    if (m_MoveState == 42 || m_MoveState == 53) {
        const XItem* bot = g_GameItemEnv.ValidateItem(m_pWatchBotItem);
        const KWItemHandler* h = bot ? bot->m_pHandler : nullptr;
        if (IsKindOf(h, &XItemHandler_WatchBot::s_Class)) {
            const int32_t mode = static_cast<const XItemHandler_WatchBot*>(h)->m_Mode;
            botBusy = mode == 1 || mode == 2;
        }
    }
    KWItemAnimator* icon = m_pInteractIcon;
    // These cases remove the icon at once, whereas a hidden state or a changed kind lets it fade.
    if (botBusy || dying || IsControlBlocked()) {
        if (icon) {
            icon->m_Flags |= KWPlacementItem::FLAG_REMOVE;
            m_pInteractIcon = nullptr;
        }
        return;
    }
    const int32_t wanted = m_InteractKind >= 0 && m_InteractKind < 12 ? kIconEntities[m_InteractKind] : -1;
    // A changed kind fades the old icon out first; the new one is created on a later call, once
    // m_pInteractIcon is null.
    if (wanted == -1 || hidden || (icon && m_IconEntity != wanted)) {
        if (!icon) return;
        m_IconFade = std::max(m_IconFade - 0.05f, 0.0f);
        icon->m_RenderState.colour[3] = m_IconFade;
        if (m_IconFade <= 0.0f) {
            icon->m_Flags |= KWPlacementItem::FLAG_REMOVE;
            m_pInteractIcon = nullptr;
            return;
        }
    } else {
        KWLocatorRecord head{};
        if (!icon) {
            m_IconFade = 0.0f;
            // Tests just that the head bone can be located; the placing is left to PlaceAboveHead.
            if (self->GetLocator(kHeadBone, &head, 0, nullptr) != 0) {
                KWGeoFile* file = GetOrLoadGeoFile(kIconFile, "XItemHandler_Player::DisplayInteractAwarnessIcon");
                icon = file ? CreateItemAnimator(file, HashCode(wanted)) : nullptr;
                if (icon) {
                    self->AddAnimator(icon);
                    icon->m_TransformFlags = 3;
                    icon->m_RotationOrder = static_cast<KWEulerOrder>(4);
                    icon->m_RenderState.flags |= 0x02;
                    icon->m_RenderState.colour[0] = icon->m_RenderState.colour[1] = icon->m_RenderState.colour[2] =
                        1.0f;
                    m_pInteractIcon = icon;
                    m_IconEntity = wanted;
                }
            }
        }
        // Fades in to at most 0.5, so a full fade either way takes about ten calls.
        if (m_IconFade < 0.5f) m_IconFade = std::min(m_IconFade + 0.05f, 0.5f);
        if (icon) icon->m_RenderState.colour[3] = m_IconFade;
    }
    if (!icon) return;
    PlaceAboveHead(icon, 0.5f);
    s_IconBob += 0.1f;
    // Wraps after a full turn, about 63 calls, so the value stays small and the sine keeps its
    // precision.
    if (s_IconBob > 2.0f * kPi) s_IconBob -= 2.0f * kPi;
    // Width and height each swing between 1.0 and 1.2, a quarter cycle apart, so the icon wobbles
    // instead of growing evenly. At a phase of 0 they are 1.1 and 1.2.
    icon->m_Scale = {1.0f + (std::sin(s_IconBob) + 1.0f) * 0.1f, 1.0f + (std::cos(s_IconBob) + 1.0f) * 0.1f, 1.0f,
                     1.0f};
    // The icon hangs on the player's item: the camera's pitch tilts it and the camera's yaw
    // less the player's heading turns it, so that it faces the camera.
    const float cameraPitch = g_CameraHandler ? g_CameraHandler->m_Pitch : 0.0f;
    const float cameraYaw = g_CameraHandler ? g_CameraHandler->m_Yaw : 0.0f;
    icon->m_Rotation = {cameraPitch, cameraYaw - self->m_Rotation.y, 0.0f, 0.0f};
    icon->m_WorldValid = 0;
}
