/*
 * Turns rigid body placements into local bone poses for a skeletal animator. EvaluatePose takes
 * the root transform from the item that owns the first binding's target, then ApplyBindings
 * descends from each root bone, converting the bound bones and leaving the poses of the others as
 * they are. Without a usable first target there is no pose at all, whatever the later bindings
 * hold.
 */
#include "Kordwell/anim/KWItemCtrl_AnimModifier.h"

#include "Kordwell/anim/KWItemAnimator_AnimModifier.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/world/KWItem.h"

#include <new>

const KWClassRecord KWItemCtrl_AnimModifier::s_Class = {&KWItemCtrl::s_Class, "KWItemCtrl_AnimModifier",
                                                        sizeof(KWItemCtrl_AnimModifier),
                                                        &KWItemCtrl_AnimModifier::Create, nullptr};

KWItemCtrl_AnimModifier::KWItemCtrl_AnimModifier() = default;

KWItemCtrl_AnimModifier::~KWItemCtrl_AnimModifier()
{
    m_Bindings.ClearGrowableArray(true);
    if (m_pOwner) m_pOwner->m_pModifier = nullptr;
}

void* KWItemCtrl_AnimModifier::Create()
{
    void* mem = MemAlloc(sizeof(KWItemCtrl_AnimModifier));
    return mem ? new (mem) KWItemCtrl_AnimModifier() : nullptr;
}

bool KWItemCtrl_AnimModifier::EvaluatePose(KWItemAnimator_Anim* animator, KWAnimLayer*, KWPoseSet* out, int index)
{
    if (!m_Bindings.GetCount()) return false;
    const KWAnimModifierBinding& first = m_Bindings.GetData()[0];
    if (!first.m_pTarget || !first.m_pTarget->m_pOwner) return false;
    const KWPlacementItem* owner = first.m_pTarget->m_pOwner;
    KWMatrix root = KWMatrix::FromRotation(owner->m_Rotation, owner->m_RotationOrder);
    root.SetRow(3, {owner->m_Position.x, owner->m_Position.y, owner->m_Position.z, 1.0f});
    KWItemRender_SkinAnim* skel = animator->m_pSkeleton;
    if (!skel) return false;
    // Only index 0 initialises the buffer; at other indices unbound bones keep the pose already in
    // it.
    if (index == 0) skel->InitPoseBuffer(out, true);
    for (const KWSkinBone* r = skel->m_pFirstRoot; r; r = r->m_pNext) ApplyBindings(root, r, out->m_pBonePoses);
    g_PoseBuild.m_Flags |= KWPoseBuildState::kWritten;
    return true;
}

bool KWItemCtrl_AnimModifier::ApplyBindings(const KWMatrix& parentWorld, const KWSkinBone* node, KWBonePose* bonePoses)
{
    if (!node) return true;
    float* pose = &bonePoses[node->m_Index].m_Translation.x;
    for (int i = 0; i < m_Bindings.GetCount(); ++i) {
        const KWAnimModifierBinding& b = m_Bindings.GetData()[i];
        if (b.m_BoneIndex != node->m_Index || !b.m_pTarget) continue;
        KWMatrix t = KWMatrix::FromQuat(b.m_pTarget->m_Orientation);
        t.SetRow(3, {b.m_pTarget->m_Position.x, b.m_pTarget->m_Position.y, b.m_pTarget->m_Position.z, 1.0f});
        // Matrices act on row vectors, so local times parent gives world and the parent's inverse
        // goes on the right. With no rotations, an identity offset, the parent at x 10 and the
        // target at x 12, the local x is 2. When two bindings name one bone, the later one wins.
        const KWMatrix local = (b.m_Offset * t) * parentWorld.InverseRigid();
        pose[0] = local.m[3][0];
        pose[1] = local.m[3][1];
        pose[2] = local.m[3][2];
        pose[3] = local.m[3][3];
        const KWQuat q = KWQuat::FromMatrix(local);
        pose[4] = q.x;
        pose[5] = q.y;
        pose[6] = q.z;
        pose[7] = q.w;
    }
    // Rebuilt from the pose for unbound bones too, because the children need this bone's world
    // transform.
    KWMatrix world = KWMatrix::FromQuat({pose[4], pose[5], pose[6], pose[7]});
    world.SetRow(3, {pose[0], pose[1], pose[2], 1.0f});
    world = world * parentWorld;
    for (const KWSkinBone* c = node->m_pFirstChild; c; c = c->m_pNext) ApplyBindings(world, c, bonePoses);
    return true;
}
