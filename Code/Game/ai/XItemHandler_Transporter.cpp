/*
 * Moves a flying carrier along a looping spline and lets it drop monsters at marked route points.
 * SetRoute builds the spline and CreateParts the moving parts; after that each frame reads the
 * spline position from the spawner, places the item, runs the event of the awaited route point,
 * turns the item and stores the advanced position back in the spawner. A drop takes a monster away
 * from a linked trigger, notes it in the carried list and gives it a falling behaviour. That list
 * limits further drops and tells the destructor which monsters to remove.
 */
#include "Code/Game/ai/XItemHandler_Transporter.h"

#include "Code/Game/ai/AI_Fall.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Code/Game/items/XTrigger_Monster_Transporter.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

const KWClassRecord XItemHandler_Transporter::s_Class =
    MonsterClassRecord<XItemHandler_Transporter, XItemHandler_Character>("XItemHandler_Transporter");

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Item-local locators (no parent transform).
constexpr uint32_t kLocalLocator = 0x04;

// The rotation by the angle about z.
KWVector RotationAboutZ(float angle) { return {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)}; }

// Expects a quaternion, which fits only animators that CreatePart switched to KW_EULER_QUAT. A
// null part is accepted because an arm stays null when the item's file lacks its entity.
void SetPartRotation(KWItemAnimator* part, const KWVector& q)
{
    if (!part) return;
    part->m_Rotation = q;
    part->m_WorldValid = 0;
}

}  // namespace

XItemHandler_Transporter::~XItemHandler_Transporter()
{
    // A carried monster deleted since it was killed is not read.
    for (XItem* carried : m_Carried) {
        XItem* monster = g_GameItemEnv.ValidateItem(carried);
        if (!monster) continue;
        if (IsKindOf(monster->m_pHandler, &XItemHandler_AI_Character::s_Class))
            static_cast<XItemHandler_AI_Character*>(monster->m_pHandler)->RemoveSelf();
        else
            monster->Kill();
    }
    m_Carried.FreeArrayStorage();
    // No part is deleted here: CreatePart handed each one to the item with AddAnimator.
    m_SpinningParts.FreeArrayStorage();
}

// The owner trigger is checked by class before the cast, so an item made by another kind of
// trigger yields null, and callers must cope with that.
XTrigger_Monster_Transporter* XItemHandler_Transporter::GetSpawner() const
{
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Monster_Transporter::s_Class) ? static_cast<XTrigger_Monster_Transporter*>(trigger)
                                                                      : nullptr;
}

bool XItemHandler_Transporter::SetUp()
{
    XItemHandler::SetUp();
    m_HandlerFlags |= FLAG_FADE_WHEN_BLOCKING;
    m_NextNode = 0;
    m_Speed = 0.0f;
    m_pArms[0] = m_pArms[1] = nullptr;
    m_ArmAngle = m_ArmTarget = 0.0f;
    m_ArmHoldTime = kArmHoldTime;
    // Timer equal to hold time means "already run out", so the arms start closed and stay so until
    // the first drop.
    m_ArmTimer = kArmHoldTime;
    return true;
}

// ----- Route and parts -----

void XItemHandler_Transporter::SetRoute(HashCode route, HashCode leadIn, float start)
{
    // Emptying the spline first makes HasSpline false on each early return below, and the update
    // then leaves the item where it stands.
    m_Spline.Reset(0);
    m_LeadInCount = 0;
    if (!m_Route.InitFromEntity(route)) return;
    const int32_t routeCount = m_Route.GetPointCount();
    if (routeCount < 3) return;
    if (XItemHandler_Monster::IsPathCode(leadIn) && m_LeadIn.InitFromEntity(leadIn))
        m_LeadInCount = std::max(0, m_LeadIn.GetPointCount());
    // Example: a lead-in of 2 points and a route of 5 give 10 points: 0 and 1 are the lead-in, 2
    // to 6 the route, 7 to 9 the route's first three again. The repeated points let the curve run
    // past the end of the route into its own beginning.
    m_Spline.Reset(m_LeadInCount + routeCount + 3);
    const auto add = [this](const XPath& path, int32_t i) {
        if (const XPathPoint* p = path.GetPointRecord(i)) m_Spline.AddPoint({p->x, p->y, p->z, 0.0f});
    };
    for (int32_t i = 0; i < m_LeadInCount; ++i) add(m_LeadIn, i);
    for (int32_t i = 0; i < routeCount; ++i) add(m_Route, i);
    for (int32_t i = 0; i < 3; ++i) add(m_Route, i);
    m_Spline.Solve();
    m_NextNode = 0;
    // A limit of a full turn never cuts the correction, so the item faces along the curve at once
    // instead of turning slowly towards it.
    FaceAlongSpline(std::isnan(start) ? 0.0f : start, 2.0f * kPi);
}

KWItemAnimator* XItemHandler_Transporter::CreatePart(const Part& part)
{
    XItem* item = GetItem();
    KWGeoFile* file = item ? item->m_GeoRef.m_pFile : nullptr;
    KWItemAnimator* animator = file ? CreateItemAnimator(file, part.entity) : nullptr;
    if (!animator) return nullptr;
    // The rotation order has to be a quaternion before UpdateParts multiplies and stores
    // quaternions in m_Rotation.
    animator->m_RotationOrder = KW_EULER_QUAT;
    animator->m_Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    KWLocatorRecord at{};
    // The locator is read in item space because the part is added to the item and moves with it.
    // When the lookup fails, the position is left as the animator was created.
    if (part.locator != 0 && item->GetLocator(part.locator, &at, kLocalLocator, nullptr) != 0)
        animator->m_Position = {at.m_Position.x, at.m_Position.y, at.m_Position.z, 0.0f};
    animator->m_WorldValid = 0;
    item->AddAnimator(animator);
    return animator;
}

void XItemHandler_Transporter::CreateParts()
{
    for (const Part& part : kSpinningParts)
        if (KWItemAnimator* animator = CreatePart(part)) m_SpinningParts.Add(animator);
    for (int i = 0; i < 2; ++i) m_pArms[i] = CreatePart(kArms[i]);
    XTrigger_Monster_Transporter* spawner = GetSpawner();
    // Without a spawner the speed is 0, falls below kMinSpeed and becomes 3.0.
    m_Speed = spawner ? spawner->GetSpeed() : 0.0f;
    // A NaN speed counts as none.
    if (!(m_Speed >= kMinSpeed)) m_Speed = kDefaultSpeed;
    if (XItem* item = GetItem())
        m_Sounds.PlayAt(spawner && spawner->GetSoundChoice() == 1 ? kEngineSoundB : kEngineSound, item->m_Position,
                        100);
}

// ----- Per-frame update -----

void XItemHandler_Transporter::FaceAlongSpline(float t, float limit)
{
    XItem* item = GetItem();
    if (!item || !HasSpline()) return;
    const KWVector tangent = m_Spline.GetTangent(t, 1.0f);
    const float yaw = std::atan2(tangent.x, tangent.z);
    // The angle is measured from straight up and shifted by a quarter turn: a level tangent gives
    // 0, a climb straight up -pi/2 and a dive straight down +pi/2.
    const float pitch = std::atan2(std::sqrt(tangent.x * tangent.x + tangent.z * tangent.z), tangent.y) - kPi * 0.5f;
    item->m_Rotation.y += std::clamp(AngleDelta(item->m_Rotation.y, yaw), -limit, limit);
    item->m_Rotation.x += std::clamp(AngleDelta(item->m_Rotation.x, pitch), -limit, limit);
    item->m_WorldValid = 0;
}

bool XItemHandler_Transporter::UpdateTransporter()
{
    XItem* item = GetItem();
    if (!item) return true;
    ProbeGroundSurface();
    UpdateLighting(0, true);
    XTrigger_Monster_Transporter* spawner = GetSpawner();
    if (!spawner) return true;
    // Without a spline the transporter stays where it is; the rest still runs.
    if (HasSpline()) {
        float t = spawner->GetSplinePosition();
        // NaN would slip through the comparison on the next line, since every comparison with it
        // is false.
        if (std::isnan(t)) t = 0.0f;
        // With 2 lead-in points and 5 route points the count is 10, so a position past 8 restarts
        // at 3. Both positions stand for the route's second point, so the jump does not show, and
        // the lead-in is flown only once.
        if (t > float(m_Spline.GetCount()) - 2.0f - 0.0000001f) t = float(m_LeadInCount) + 1.0f;
        item->m_Position = m_Spline.Evaluate(t);
        item->m_Position.w = 0.0f;
        item->m_WorldValid = 0;
        RunNodeEvents(spawner, item->m_Position);
        // The limit comes to pi/4 radians a second: at 60 frames a second about 0.013 radians a
        // frame.
        FaceAlongSpline(t, kPi * 0.5f * g_FrameRate.invRate * 0.5f);
        // The step is a distance, not a spline parameter, so widely spaced points do not speed the
        // carrier up. At speed 3.0 and a frame factor of 1 it is 0.05 units.
        spawner->SetSplinePosition(m_Spline.AdvanceByDistance(t, g_FrameRate.frameFactor / 60.0f * m_Speed));
    }
    ForgetRemovedMonsters();
    UpdateParts();
    UpdateSounds();
    return true;
}

// Only the awaited point is tested, so points take effect strictly in route order, beginning with
// the first even when the carrier starts further along. Lead-in points have no events. The reach
// of 0.05 is squared, about 0.22 units.
void XItemHandler_Transporter::RunNodeEvents(XTrigger_Monster_Transporter* spawner, const KWVector& position)
{
    const int32_t count = m_Route.GetPointCount();
    const XPathPoint* node = m_Route.GetPointRecord(m_NextNode);
    if (!node || count <= 0) return;
    const float dx = node->x - position.x, dy = node->y - position.y, dz = node->z - position.z;
    if (dx * dx + dy * dy + dz * dz >= kNodeReachSq) return;
    uint8_t data[8] = {};
    if (m_Route.GetPointData(m_NextNode, data)) {
        // Two little-endian 16-bit values: the bytes 13, 0, 2, 0 mean kind 13 with a count of 2,
        // which asks for two drops. DropMonster checks the limits again on each pass, so a large
        // count cannot exceed them.
        const uint16_t kind = uint16_t(data[0] | data[1] << 8);
        const uint16_t times = uint16_t(data[2] | data[3] << 8);
        if (kind == kDropPoint)
            for (uint16_t i = 0; i < times; ++i) DropMonster();
        else if (kind == kResetPoint)
            g_TriggerManager.SendMessage(spawner, KWTrigger::MSG_RESET, nullptr);
    }
    // A point without data or with another kind is passed as well; otherwise the carrier would
    // wait for it forever.
    if (++m_NextNode >= count) m_NextNode = 0;
}

void XItemHandler_Transporter::ForgetRemovedMonsters()
{
    // Going backwards keeps the indices still to be visited unchanged when an entry is removed.
    for (int32_t i = m_Carried.GetCount() - 1; i >= 0; --i) {
        const XItem* monster = g_GameItemEnv.ValidateItem(m_Carried[i]);
        if (!monster || monster->IsKilled()) m_Carried.RemoveRange(i, 1);
    }
}

void XItemHandler_Transporter::UpdateParts()
{
    const KWQuat spin = [] {
        // A frame's share of the spin: at 60 frames a second about -0.131 radians, or 1.25 turns a
        // second.
        const KWVector q = RotationAboutZ(kSpinRate * g_FrameRate.invRate);
        return KWQuat{q.x, q.y, q.z, q.w};
    }();
    for (KWItemAnimator* part : m_SpinningParts) {
        const KWVector& r = part->m_Rotation;
        const KWQuat q = KWQuat{r.x, r.y, r.z, r.w} * spin;
        SetPartRotation(part, {q.x, q.y, q.z, q.w});
    }
    // The arms turn at pi radians a second, so opening to pi/2 takes half a second. The hold time
    // runs from the drop, not from the moment they are fully open.
    const float step = kPi * g_FrameRate.frameFactor / 60.0f;
    m_ArmAngle += std::clamp(m_ArmTarget - m_ArmAngle, -step, step);
    // The arms mirror each other, hence the opposite signs.
    SetPartRotation(m_pArms[0], RotationAboutZ(-m_ArmAngle));
    SetPartRotation(m_pArms[1], RotationAboutZ(m_ArmAngle));
    if (m_ArmTimer < m_ArmHoldTime)
        m_ArmTimer += g_FrameRate.frameFactor / 60.0f;
    else
        m_ArmTarget = 0.0f;
}

// ----- Drops -----

void XItemHandler_Transporter::DropMonster()
{
    XTrigger_Monster_Transporter* spawner = GetSpawner();
    XItem* item = GetItem();
    if (!spawner || !item) return;
    // Two separate limits: the spawner's m_StateWord counts the drops made in total, while the
    // carried list holds only monsters that still live. A killed monster frees a place in the
    // second but not in the first.
    if (int32_t(spawner->m_StateWord) >= spawner->GetMaxDrops() || m_Carried.GetCount() >= spawner->GetMaxCarried())
        return;
    XTrigger_AI_Character* candidates[kLastMonsterLink - kFirstMonsterLink + 1] = {};
    uint32_t count = 0;
    for (int32_t link = kFirstMonsterLink; link <= kLastMonsterLink; ++link) {
        KWTrigger* target = spawner->GetLink(link);
        if (IsKindOf(target, &XTrigger_AI_Character::s_Class))
            candidates[count++] = static_cast<XTrigger_AI_Character*>(target);
    }
    // Also keeps the modulo below from dividing by zero.
    if (count == 0) return;
    XTrigger_AI_Character* picked = candidates[g_Random.Next() % count];
    picked->Activate();
    XItem* monster = picked->GetItem();
    // Leaving before anything has changed means a failed activation moves no arm and counts as no
    // drop.
    if (!monster) return;
    m_ArmTarget = kPi * 0.5f;
    m_ArmTimer = 0.0f;
    m_Carried.Add(monster);
    // Both sides of the link are cut, so the trigger no longer holds the monster; from here
    // m_Carried is what keeps track of it.
    monster->SetOwnerTrigger(nullptr);
    picked->ClearItem();
    KWLocatorRecord at{};
    monster->m_Position = item->GetLocator(kDropLocator, &at, 0, nullptr) != 0 ? at.m_Position : item->m_Position;
    monster->m_Position.w = 0.0f;
    monster->m_Rotation.y = item->m_Rotation.y + kPi * 0.5f;
    monster->m_WorldValid = 0;
    // Without this the jump from the spawn place to the carrier would look like movement made
    // within one frame.
    if (auto* physics = static_cast<XItemPhysics*>(monster->m_pPhysics)) physics->m_PreviousPosition = monster->m_Position;
    // The fall only for an AI character (checked: another handler has no state lists).
    if (IsKindOf(monster->m_pHandler, &XItemHandler_AI_Character::s_Class)) {
        auto* character = static_cast<XItemHandler_AI_Character*>(monster->m_pHandler);
        auto* fall = new AI_Fall;
        fall->Setup(character, kFallAnimation, kFallHeight, item, item->m_Position);
        character->AddController(fall, 0);
    }
    ++spawner->m_StateWord;
}
