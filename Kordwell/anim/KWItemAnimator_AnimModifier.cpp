/*
 * Adjusts the skeleton once per frame, after the base animator's update. The spine modifier comes
 * first, then head tracking, which is told whether the spine is active, and last the mirror, so
 * that it also turns over what the modifiers left in the bones. All of them work on the one
 * m_pSkeleton, and flag bits choose which run.
 */
#include "Kordwell/anim/KWItemAnimator_AnimModifier.h"

#include "Kordwell/anim/KWHeadTracking.h"
#include "Kordwell/anim/KWItemCtrl_AnimModifier.h"
#include "Kordwell/anim/KWSpineModifier.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/input/KWKeyboard.h"

#include <new>

const KWClassRecord KWItemAnimator_AnimModifier::s_Class = {
    &KWItemAnimator_Anim::s_Class, "KWItemAnimator_AnimModifier", sizeof(KWItemAnimator_AnimModifier),
    &KWItemAnimator_AnimModifier::Create, nullptr};

namespace {

// One step of the mirror table: a pair of bone ids swapped, or one bone (second id 0)
// mirrored in place.
struct MirrorStep {
    uint16_t a, b;
};

// The bone mirrored with its translation.
constexpr uint16_t kMirrorTranslated = 28;

constexpr MirrorStep kMirrorHead[] = {{28, 0},  {22, 25}, {23, 26}, {24, 27}, {80, 95}, {40, 41}, {1, 0},
                                      {2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},   {9, 0},   {94, 109},
                                      {15, 19}, {16, 20}, {93, 108}, {17, 21}};

// Reflects across the plane x = 0: (0.1, 0.2, 0.3, w) becomes (0.1, -0.2, -0.3, w).
KWQuat Mirrored(const KWQuat& q) { return {q.x, -q.y, -q.z, q.w}; }

void MirrorOne(KWItemRender_SkinAnim* skel, uint16_t id)
{
    KWSkinBone* bone = skel->FindBone(0x0E000000u | id, 0);
    if (!bone) return;
    bone->m_Rotation = Mirrored(bone->m_Rotation);
    if (id == kMirrorTranslated) bone->m_Translation.x = -bone->m_Translation.x;
}

void MirrorPair(KWItemRender_SkinAnim* skel, uint16_t a, uint16_t b)
{
    KWSkinBone* ba = skel->FindBone(0x0E000000u | a, 0);
    KWSkinBone* bb = skel->FindBone(0x0E000000u | b, 0);
    // With either bone missing neither is changed, so a pair is never half swapped.
    if (!ba || !bb) return;
    // Kept because the next line overwrites ba while bb still needs its old rotation. Translations
    // stay with their bones.
    const KWQuat ra = ba->m_Rotation;
    ba->m_Rotation = Mirrored(bb->m_Rotation);
    bb->m_Rotation = Mirrored(ra);
}

void MirrorStepOn(KWItemRender_SkinAnim* skel, const MirrorStep& s)
{
    if (s.b) MirrorPair(skel, s.a, s.b);
    else MirrorOne(skel, s.a);
}

}  // namespace

void* KWItemAnimator_AnimModifier::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_AnimModifier));
    return mem ? new (mem) KWItemAnimator_AnimModifier() : nullptr;
}

KWItemAnimator_AnimModifier::~KWItemAnimator_AnimModifier()
{
    // The animator owns the modifiers attached to it, switched on or not.
    delete m_pSpine;
    delete m_pHeadTracking;
    // This one is not deleted, only its link back to the animator is cut.
    if (m_pModifier) m_pModifier->m_pOwner = nullptr;
    m_pModifier = nullptr;
}

void KWItemAnimator_AnimModifier::Update()
{
    KWItemAnimator_Anim::Update();
    if (m_pModifier && g_Keyboard && g_Keyboard->IsKeyPressed(kTestKey)) PlayAnimBlended(0, kTestAnim, 3, 60.0f);
    // Stays false when the spine is switched off or absent, and head tracking then gets false.
    bool spineActive = false;
    if ((m_ModifierFlags & kSpine) && m_pSpine) {
        m_pSpine->Apply(m_pSkeleton);
        spineActive = m_pSpine->IsActive();
    }
    if ((m_ModifierFlags & kHeadTracking) && m_pHeadTracking) m_pHeadTracking->Apply(m_pSkeleton, spineActive);
    if (m_ModifierFlags & kMirror) MirrorPose();
}

void KWItemAnimator_AnimModifier::MirrorPose()
{
    KWItemRender_SkinAnim* skel = m_pSkeleton;
    if (!skel) return;
    for (const MirrorStep& s : kMirrorHead) MirrorStepOn(skel, s);
    // Pairs 48 with 63 up to 62 with 77. No bone may occur in two steps, since a second swap would
    // undo the first.
    for (uint16_t i = 0; i < 15; ++i) MirrorPair(skel, uint16_t(48 + i), uint16_t(63 + i));
    MirrorPair(skel, 92, 107);
}
