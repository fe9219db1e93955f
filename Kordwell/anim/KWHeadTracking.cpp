/*
 * Turns a look direction toward a target by a bounded step per update and spreads the turn over a
 * bone chain. Apply brings the target into model space, limits the look around m_Rest, then has
 * Walk add a share of the rest-to-look turn to each tracked bone. Walk leaves the last bone's
 * matrix in m_HeadReference, which the next Apply reads as its eye point. The turns go onto the
 * bones' current rotations, so the pose must be rebuilt between updates or they add up.
 */
#include "Kordwell/anim/KWHeadTracking.h"

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWPlacementItem.h"

#include <cmath>
#include <new>

const KWClassRecord KWHeadTracking::s_Class = {nullptr, "KWHeadTracking", sizeof(KWHeadTracking),
                                               &KWHeadTracking::Create, nullptr};

namespace {

constexpr uint8_t kLodRestOnly = 0x10;
// The look turns only while its goal is farther than this (radians).
constexpr float kTurnThreshold = 0.01f;

float AngleBetween(const KWVector& a, const KWVector& b)
{
    // Rounding can take the dot product of two unit vectors just past 1, where acos gives NaN,
    // hence the clamp. The result lies between 0 and pi.
    float dot = Dot3(a, b);
    dot = dot < -1.0f ? -1.0f : dot > 1.0f ? 1.0f : dot;
    return std::acos(dot);
}

KWVector Normalised3(const KWVector& v)
{
    const float len = Length3(v);
    return len > 0.00001f ? KWVector{v.x / len, v.y / len, v.z / len, 0.0f} : KWVector{v.x, v.y, v.z, 0.0f};
}

KWMatrix LocalMatrix(const KWSkinBone& b)
{
    KWMatrix m = KWMatrix::FromQuat(b.m_Rotation);
    m.SetRow(3, {b.m_Translation.x, b.m_Translation.y, b.m_Translation.z, 1.0f});
    return m;
}

}  // namespace

void* KWHeadTracking::Create()
{
    void* mem = MemAlloc(sizeof(KWHeadTracking));
    if (!mem) return nullptr;
    auto* h = new (mem) KWHeadTracking();
    // The constructor cannot return a failure, so a bone count still at 0 marks a failed array
    // allocation.
    if (!h->m_BoneCount) {
        delete h;
        return nullptr;
    }
    return h;
}

KWHeadTracking::KWHeadTracking()
{
    m_pBones = static_cast<TrackedBone*>(MemAlloc(sizeof(TrackedBone)));
    if (!m_pBones) return;
    *m_pBones = {1.0f, 0x0E000009u, 0};
    m_BoneCount = 1;
}

KWHeadTracking::~KWHeadTracking() { MemFree(m_pBones); }

void KWHeadTracking::Apply(KWItemRender_SkinAnim* skel, bool spineActive)
{
    if (!m_Active || !skel) return;
    if (const KWAnimLodEntry* lod = skel->m_pLodEntry) {
        if (lod->m_Flags & KWAnimLodEntry::kRestrictBones) return;
        // The flag latches m_RestOnly, which stays set after the LOD entry changes, until the look
        // is back at rest.
        if (lod->m_Flags & kLodRestOnly) m_RestOnly = 1;
    }
    // The target in model space, seen from the eye point.
    KWVector d = m_Target;
    if (auto* owner = static_cast<KWPlacementItem*>(skel->m_pOwner)) {
        const KWMatrix inverse = owner->GetRootItem()->m_WorldMatrix.Inverse();
        d = TransformVector4({m_Target.x, m_Target.y, m_Target.z, 1.0f}, inverse);
    }
    d = d - m_HeadReference.GetRow(3);
    d.w = 0.0f;
    if (spineActive) {
        d = m_Rest;
        // The hold is refilled on each active update and counted down below in the same one. With
        // a length of 60, the head aims at rest for 59 updates after the spine stops.
        m_Hold = m_HoldLength;
    }
    if (m_Hold != 0) {
        d = m_Rest;
        --m_Hold;
    }
    if (m_RestOnly) d = m_Rest;
    d = Normalised3(d);

    // Turn the look direction toward d.
    const KWVector previousLook = m_Look;
    const uint32_t previousStatus = m_Status;
    KWVector look = m_Look;
    const float toTarget = AngleBetween(d, look);
    if (toTarget > kTurnThreshold) {
        const KWVector axis = Cross3(look, d);
        if (Length3(axis) > 0.000001f) {
            const KWVector u = Normalised3(axis);
            // Near the goal the turn is half the remaining angle, which eases the look in. With
            // m_MaxTurn 0.1, an angle of 0.5 turns by 0.1 and an angle of 0.08 by 0.04.
            const float turn = toTarget > m_MaxTurn ? m_MaxTurn : toTarget * 0.5f;
            look = Normalised3(TransformVector4(look, KWMatrix::FromAxisAngle({u.x, u.y, u.z, turn})));
        }
    }

    // Limits around the rest direction.
    auto measure = [this](const KWVector& l, KWVector* a, float* t, int* p, int* y, float* s) {
        *a = Normalised3(Cross3(m_Rest, l));
        *t = AngleBetween(l, m_Rest);
        m_Status &= ~kStatusBits;
        *p = 0;
        *y = 3;
        // Multiplying by m_Rest.z gives a model facing down +z and one facing down -z the same
        // pitch side for the same upward or downward look.
        if (a->x * m_Rest.z <= 0.0f) {
            m_Status |= 0x10;
            *p = 1;
        }
        if (a->y < 0.0f) {
            m_Status |= 0x20;
            *y = 2;
        }
        *s = std::fabs(a->y);
    };
    KWVector a;
    float t, s;
    int p, y;
    measure(look, &a, &t, &p, &y, &s);
    if (m_DistributeWeights && m_pBones) {
        const int n = m_BoneCount;
        if (n == 1) {
            m_pBones[0].m_Weight = 1.0f;
        } else if (n > 1) {
            // The last bone takes what the others leave, so the weights sum to 1. With three bones
            // and w 0.6 they are 0.2, 0.2 and 0.6.
            const float w = (s < 0.9f && a.x * m_Rest.z > 0.0f) ? 1.0f : s;
            for (int i = 0; i < n - 1; ++i) m_pBones[i].m_Weight = w / float(n);
            m_pBones[n - 1].m_Weight = (float(n) - w * float(n - 1)) / float(n);
        }
    }
    // Back at rest is as near as the turn above gets: the look stops turning within the
    // threshold, so a narrower test could never be met and the tracking would stay on.
    if (m_RestOnly && std::fabs(t) <= kTurnThreshold) {
        m_Active = 0;
        m_RestOnly = 0;
        return;
    }
    // The share s is 1 for pure yaw and 0 for pure pitch. With the default limits, s 0.5 allows
    // 0.5 * 1 + 0.5 * 2 = 1.5 radians.
    const float limit = (1.0f - s) * m_Limits[p] + s * m_Limits[y];
    if (t > limit) {
        // The first look past the limit is kept and sets a limit bit; later ones fall back to the
        // previous look. Measuring again restores the axis and angle Walk needs, but clears the
        // limit bits, so the old status is put back.
        if (m_AtLimit) {
            look = previousLook;
            measure(look, &a, &t, &p, &y, &s);
            m_Status = previousStatus;
        } else {
            if (std::fabs(a.x) > std::fabs(a.y)) m_Status |= p == 0 ? 0x1 : 0x2;
            else m_Status |= a.y < 0.0f ? 0x4 : 0x8;
            m_AtLimit = 1;
        }
    } else {
        m_AtLimit = 0;
    }
    m_Look = look;

    KWSkinBone* base = skel->FindBone(m_BaseBone, 0);
    if (!base) base = skel->BoneCount() > 0 ? skel->Bones() : nullptr;
    if (!base) {
        m_Active = 0;
        return;
    }
    if (m_ResolveBones) {
        for (int i = 0; i < m_BoneCount; ++i) {
            KWSkinBone* b = skel->FindBone(m_pBones[i].m_Hash, 0);
            // m_ResolveBones stays set here, so the lookup is tried again on the next update.
            if (!b) return;
            m_pBones[i].m_Index = uint32_t(b->m_Index);
        }
        m_ResolveBones = 0;
    }
    int left = m_BoneCount;
    if (left > 0) Walk(base, KWMatrix::Identity(), a, t, &left);
}

bool KWHeadTracking::Walk(KWSkinBone* node, const KWMatrix& parent, const KWVector& axis, float angle, int* left)
{
    KWMatrix m = LocalMatrix(*node) * parent;
    for (int i = 0; i < m_BoneCount; ++i) {
        if (m_pBones[i].m_Index != uint32_t(node->m_Index)) continue;
        // The axis in the bone's frame; the turn goes before its local rotation.
        const KWVector local = Normalised3(TransformVector4({axis.x, axis.y, axis.z, 0.0f}, m.Inverse3x3()));
        const KWQuat turn = KWQuat::FromAxisAngle({local.x, local.y, local.z, angle * m_pBones[i].m_Weight});
        node->m_Rotation = KWQuat::FromMatrix(KWMatrix::FromQuat(turn) * KWMatrix::FromQuat(node->m_Rotation));
        // Built again with the turn included, so that the children and m_HeadReference follow the
        // turned bone.
        m = LocalMatrix(*node) * parent;
        if (--*left == 0) {
            m_HeadReference = m;
            return false;
        }
    }
    for (KWSkinBone* c = node->m_pFirstChild; c; c = c->m_pNext)
        if (!Walk(c, m, axis, angle, left)) return false;
    return true;
}
