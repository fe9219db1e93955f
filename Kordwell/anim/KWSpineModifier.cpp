/*
 * Bends the spine from a ring of timed directions. Apply gets a lean and a twist from
 * WindowAverage, limits their change against the previous call, and spreads them over the root,
 * two bone chains and optionally the limbs. The second window is measured from the average that
 * the first one left in v, so their order matters. The last angles and unwrap states are kept in
 * the object, so each call to Apply moves them on a step.
 */
#include "Kordwell/anim/KWSpineModifier.h"

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"

#include <cmath>
#include <new>
#include <numbers>

const KWClassRecord KWSpineModifier::s_Class = {nullptr, "KWSpineModifier", sizeof(KWSpineModifier),
                                                &KWSpineModifier::Create, nullptr};

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kMaxAngle = 2.3561945f;  // 3 pi / 4
constexpr uint32_t kBoneMarker = 0x0E000000u;

// With around 0.2 and change 0.1, a value of 0.5 comes back as 0.3.
float Limit(float value, float around, float change)
{
    return value < around - change ? around - change : value > around + change ? around + change : value;
}

}  // namespace

void RotateBoneAboutModelAxis(KWSkinBone* bone, KWMatrix* m, int k, float angle)
{
    const KWMatrix local = KWMatrix::FromQuat(bone->m_Rotation);
    *m = local * *m;
    // Row k of the inverse is the model's axis k as seen from the bone, so a turn placed ahead of
    // the local rotation acts about the model's axis.
    const KWVector axis = m->Inverse().GetRow(k);
    const KWMatrix turn = KWMatrix::FromAxisAngle({axis.x, axis.y, axis.z, angle});
    bone->m_Rotation = KWQuat::FromMatrix(turn * local);
}

void* KWSpineModifier::Create()
{
    void* mem = MemAlloc(sizeof(KWSpineModifier));
    if (!mem) return nullptr;
    auto* s = new (mem) KWSpineModifier();
    // The constructor cannot return a failure, so a ring size still at 0 reports it.
    if (!s->m_RingSize) {
        delete s;
        return nullptr;
    }
    return s;
}

KWSpineModifier::KWSpineModifier()
{
    m_pRing = static_cast<KWVector*>(MemAlloc(kRingSize * sizeof(KWVector)));
    m_pDurations = static_cast<float*>(MemAlloc(kRingSize * sizeof(float)));
    if (!m_pRing || !m_pDurations) return;
    m_RingSize = kRingSize;
    for (int i = 0; i < kRingSize; ++i) {
        // Equal directions make a fresh ring give zero angles. The durations add up to 1.87, which
        // covers the default windows, the later of which ends at 1.7.
        m_pRing[i] = {0.0f, 0.0f, 1.0f, 0.0f};
        m_pDurations[i] = 1.87f / 128.0f;
    }
}

KWSpineModifier::~KWSpineModifier()
{
    MemFree(m_pRing);
    MemFree(m_pDurations);
}

float KWSpineModifier::WindowAverage(KWVector* v, float a, float b, uint8_t* state) const
{
    KWVector sum{0, 0, 0, 0};
    int i = m_Current >= 0 && m_Current < m_RingSize ? m_Current : 0;
    float c = m_pDurations[i];
    bool first = true;
    // Walks back from the newest entry, with c the elapsed time at the far end of entry i. Entries
    // are weighted by their overlap with the window: durations of 0.5 and a window of 0.7 to 1.7
    // give weights 0, 0.3, 0.5 and 0.2. The visit count ends the walk after one round when the
    // ring is shorter than b.
    for (int visited = 0; c < b && visited < m_RingSize - 1; ++visited) {
        if (c > a) {
            sum = sum + m_pRing[i] * (first ? c - a : m_pDurations[i]);
            first = false;
        }
        i = i == 0 ? m_RingSize - 1 : i - 1;
        c += m_pDurations[i];
    }
    if (c >= b) sum = sum + m_pRing[i] * (m_pDurations[i] - (c - b));
    const KWVector average = NormaliseIfLonger4(sum, 0.00001f);
    float dot = Dot4(average, *v);
    // Rounding can push the dot product just past 1, where acos would give NaN.
    dot = dot < -1.0f ? -1.0f : dot > 1.0f ? 1.0f : dot;
    float angle = dot > 0.9999f ? 0.0f : std::acos(dot);
    if (Cross3(*v, average).y > 0.0f) angle = -angle;
    // The state byte remembers the side the angle was on, so a direction passing behind does not
    // flip the bend. In state 0 an angle of -3.0 becomes 3.28 and is clamped to 2.36; only a
    // negative angle above -pi / 2 switches to state 1.
    if (angle < 0.0f) {
        if (*state == 0) {
            if (angle > -kPi / 2) *state = 1;
            else angle += 2 * kPi;
        }
    } else if (*state == 1) {
        if (angle < kPi / 2) *state = 0;
        else angle -= 2 * kPi;
    }
    *v = average;
    return angle < -kMaxAngle ? -kMaxAngle : angle > kMaxAngle ? kMaxAngle : angle;
}

void KWSpineModifier::Apply(KWItemRender_SkinAnim* skel)
{
    if (!skel || !m_RingSize) return;
    if (skel->m_pLodEntry && (skel->m_pLodEntry->m_Flags & KWAnimLodEntry::kRestrictBones)) return;
    const int current = m_Current >= 0 && m_Current < m_RingSize ? m_Current : 0;
    KWVector v = m_pRing[current];
    float lean = WindowAverage(&v, m_Window1Start, m_Window1End, &m_Unwrap1);
    if (m_Invert) lean = -lean;
    lean = Limit(lean, m_Lean, m_MaxChange);
    m_Lean = lean;
    float twist = -WindowAverage(&v, m_Window2Start, m_Window2End, &m_Unwrap2);
    twist = Limit(twist, m_Twist, m_MaxChange);
    m_Twist = twist;

    // Lean and twist are already stored, so they keep following the ring even when a bone is not
    // found.
    KWSkinBone* root = skel->FindBone(kBoneMarker | 1, 0);
    if (!root) root = skel->FindBone(kBoneMarker, 0);
    if (!root) return;
    KWSkinBone* chain1 = skel->FindBone(kBoneMarker | 2, 0);
    KWSkinBone* chain2 = skel->FindBone(kBoneMarker | 28, 0);
    if (!chain1 || !chain2) return;

    KWMatrix b = KWMatrix::FromQuat(root->m_Rotation);
    // The root turns by -lean and chain 1 by +lean in equal shares, so the two cancel at the end
    // of a full chain.
    if (!m_Invert) {
        const KWVector axis = b.Inverse().GetRow(1);
        b = KWMatrix::FromAxisAngle({axis.x, axis.y, axis.z, -lean}) * b;
        root->m_Rotation = KWQuat::FromMatrix(b);
    }
    auto bendChain = [&](KWSkinBone* first, int length, float angle, KWMatrix* m) {
        const int last = first->m_Index + length - 1;
        // Follows first children until the bone index reaches the chain's last, or the children
        // run out.
        for (KWSkinBone* node = first; node;) {
            RotateBoneAboutModelAxis(node, m, 1, angle);
            if (node->m_Index >= last) break;
            node = node->m_pFirstChild;
        }
    };
    KWMatrix limbs = b;
    if (m_Chain1Length) {
        // From here lean is the share of one bone: 0.5 over 5 bones leaves 0.1, and the limbs
        // below turn by this share or half of it.
        lean /= float(m_Chain1Length);
        bendChain(chain1, m_Chain1Length, lean, &limbs);
    }
    if (m_Chain2Length) {
        KWMatrix m = b;
        bendChain(chain2, m_Chain2Length, twist / float(m_Chain2Length), &m);
        limbs = b;
    }
    if (m_Limbs) {
        const struct {
            uint16_t id;
            float angle;
        } turns[] = {{15, -lean}, {19, lean}, {22, lean * 0.5f}, {25, -lean * 0.5f}};
        for (const auto& t : turns)
            if (KWSkinBone* bone = skel->FindBone(kBoneMarker | t.id, 0)) RotateBoneAboutModelAxis(bone, &limbs, 0, t.angle);
    }
}
