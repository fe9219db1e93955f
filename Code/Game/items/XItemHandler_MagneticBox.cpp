/*
 * Drags a box toward the player's item while it is held and drives a grinding sound from the
 * distance covered. Update calls Pull, which moves the item and returns the horizontal distance;
 * this becomes a volume that SetGrind stores in m_GrindVolume and applies to the voice. Once the
 * box is let go the stored volume decays until the sound stops, while m_PullSpeed keeps its value
 * for the next hold.
 */
#include "Code/Game/items/XItemHandler_MagneticBox.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_MagneticBox::s_Class = {&XItemHandler_Hittable::s_Class, "XItemHandler_MagneticBox",
                                                         int32_t(sizeof(XItemHandler_MagneticBox)),
                                                         &XItemHandler_MagneticBox::Create, nullptr};

void* XItemHandler_MagneticBox::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_MagneticBox));
    return mem ? new (mem) XItemHandler_MagneticBox() : nullptr;
}

namespace {

// The centre a polygon hit pushes the query sphere out to: the query's radius away from
// the surface's closest point, along the line from that point to the centre (along the
// surface normal when the centre lies on it). Only polygon hits carry one.
bool ResolvedCentre(const KWSphereQuery& query, const KWVector& centre, float radius, KWVector& out)
{
    const int32_t kind = query.m_Hit.m_ResultKind;
    if (kind != kSphereResultPolygon && kind != kSphereResultPolygonEdge) return false;
    const KWVector q = query.m_Hit.m_ClosestPoint;
    KWVector away{centre.x - q.x, centre.y - q.y, centre.z - q.z, 0.0f};
    float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
    if (length <= 1e-6f) {
        away = query.m_Hit.m_Axis;
        away.w = 0.0f;
        length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
        if (length <= 1e-6f) return false;
    }
    // With radius 0.1333 and a centre 0.05 from the closest point, s is 2.667 and the result lies
    // 0.1333 from that point.
    const float s = radius / length;
    out = {q.x + away.x * s, q.y + away.y * s, q.z + away.z * s, centre.w};
    return true;
}

}  // namespace

float XItemHandler_MagneticBox::Pull(XItem* box, const KWVector& player, float factor)
{
    m_PullTarget = player;
    const KWVector d{player.x - box->m_Position.x, player.y - box->m_Position.y, player.z - box->m_Position.z, 0.0f};
    // Height counts in this distance. Near the player the speed goes 8, 4, 2; farther off it
    // closes 0.5% of the gap to 8, so from 0 it reaches 0.04. The change is per call and not
    // scaled by the frame factor, unlike the step below.
    if (d.x * d.x + d.y * d.y + d.z * d.z < kNearSquared)
        m_PullSpeed += -0.5f * m_PullSpeed;
    else
        m_PullSpeed += (kTopSpeed - m_PullSpeed) * 0.005f;
    // The direction is horizontal only. With the player almost straight above or below, the tiny
    // vector is kept as it is instead of being divided by a length near zero.
    KWVector u{d.x, 0.0f, d.z, 0.0f};
    const float length = std::sqrt(u.x * u.x + u.z * u.z);
    if (length > 0.00001f) u = {u.x / length, 0.0f, u.z / length, 0.0f};
    const float step = factor * m_PullSpeed / 60.0f;
    const KWVector from = box->m_Position;
    const KWVector candidate{from.x + u.x * step, from.y, from.z + u.z * step, from.w};

    const float radius = factor * kStepRadius;
    KWSphereQuery query;
    query.Init(candidate, radius, kSphereQueryPolygons);
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (env) {
        env->SphereQueryItems(&query);
        const KWItem* hit = query.GetHitItem();
        // A miss or a hit on the box itself is wiped before the map query, so the box does not
        // block itself; a hit on another item stays in the query.
        if (!hit || hit == box) query.Init(candidate, radius, kSphereQueryPolygons);
        env->SphereQueryMap(&query);
    }
    KWVector resolved;
    if (!ResolvedCentre(query, candidate, radius, resolved)) return 0.0f;
    box->m_Position = resolved;
    box->m_WorldValid = 0;
    const float mx = resolved.x - from.x, mz = resolved.z - from.z;
    return std::sqrt(mx * mx + mz * mz);
}

void XItemHandler_MagneticBox::SetGrind(uint32_t volume, const KWVector& at)
{
    m_GrindVolume = volume;
    if (volume == 0) {
        m_Sounds.StopSound(kGrindSound);
        return;
    }
    if (!m_Sounds.FindVoice(kGrindSound)) m_Sounds.m_Voices.PlayAuto(kGrindSound, at, -1, 0);
    m_Sounds.m_Voices.SetVolumeOfSound(kGrindSound, int32_t(volume));
    m_Sounds.Update(at);
}

bool XItemHandler_MagneticBox::Update()
{
    XItem* box = GetItem();
    XItem* player = g_PlayerItem;
    const bool held = box && player && g_PlayerHandler && g_PlayerHandler->GetWeaponHeldItem(1) == box;
    if (held) {
        const float factor = g_FrameRate.frameFactor;
        const float moved = Pull(box, player->m_Position, factor);
        const float full = factor * kStepRadius;
        // The full step maps to 200 and is capped at 100, so half of it is already loudest; a
        // quarter gives about 50.
        int32_t v = full > 0.0f ? int32_t(moved / full * 200.0f) : 0;
        if (v >= 100) v = 100;
        if (v == 0) {
            m_Sounds.m_Voices.SetVolumeOfSound(kGrindSound, 0);
            // Truncation lets the fade end: 100 becomes 98, and 1 becomes 0, at which SetGrind
            // stops the sound.
            v = int32_t(float(m_GrindVolume) * 0.98f);
        }
        SetGrind(uint32_t(v), box->m_Position);
    } else {
        // The same truncating fade, only faster: 10 becomes 9 and 1 becomes 0.
        m_GrindVolume = uint32_t(float(m_GrindVolume) * 0.96f);
        m_Sounds.m_Voices.SetVolumeOfSound(kGrindSound, int32_t(m_GrindVolume));
        if (m_GrindVolume == 0) m_Sounds.StopSound(kGrindSound);
    }
    return XItemHandler::Update();
}
