/*
 * Moves a scale vector toward its target and multiplies it into chosen bone matrices of a
 * skeleton. SetUpBones stores the vectors and the bone ids, Update only advances m_Current, and
 * ApplyToSkeleton reads that vector and the id list each time it is given a skeleton.
 */
#include "Code/Game/player/XEffect_BoneScaleBlend.h"

#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/math/KWValueCheck.h"

bool XEffect_BoneScaleBlend::Reset()
{
    m_From = m_Current = m_Target = KWVector{0, 0, 0, 0};
    m_Bones.DestroyGrowableArray();
    return true;
}

bool XEffect_BoneScaleBlend::SetUpBones(const KWVector& from, const KWVector& to, const int32_t* boneIds,
                                        int32_t count, uint32_t value)
{
    if (!boneIds || !SetUpVectors(kKind, from, to)) return false;
    m_Value = value;
    for (int32_t i = 0; i < count; ++i)
        if (boneIds[i] != -1) m_Bones.Add(boneIds[i]);
    return true;
}

bool XEffect_BoneScaleBlend::Update() { return Answer(BlendStep(true)); }

bool XEffect_BoneScaleBlend::ApplyToSkeleton(KWItemRender_SkinAnim* skeleton)
{
    if (!skeleton) return false;
    const float scale[4] = {m_Current.x, m_Current.y, m_Current.z, m_Current.w};
    for (int32_t id : m_Bones) {
        KWSkinBone* bone = skeleton->FindBone(uint32_t(id), 0);
        KWMatrix* matrix = bone ? skeleton->GetBoneMatrix(bone->m_Index) : nullptr;
        if (!matrix) return false;
        KWMatrix scaled = *matrix;
        // Row 3 is multiplied by w, which BlendStep(true) sets to 1 on every step that moves.
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) scaled.m[row][col] *= scale[row];
        // A rejected result leaves this bone's matrix as it was, but bones earlier in the list
        // stay scaled.
        if (!IsValidMatrix(scaled)) return false;
        *matrix = scaled;
        skeleton->GetBoneWorldMatrix(bone, skeleton->m_pMatrices);
    }
    return true;
}
