#include "Kordwell/anim/KWLocatorGatherKey.h"

#include <cstring>

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/world/KWItem.h"

namespace {

// The fields a placement's local matrix is built from, in one block so that equal
// placements compare equal byte for byte.
struct GatherKeyPlacement {
    KWVector position, rotation, scale;
    KWMatrix external;
    const KWMatrix* externalAt;
    uint8_t transformFlags;
    uint8_t rotationOrder;
};

// Filled in place, padding zeroed, so that the block can be compared as bytes.
void TakeGatherKeyPlacement(const KWPlacementItem& p, GatherKeyPlacement* in)
{
    std::memset(static_cast<void*>(in), 0, sizeof *in);
    in->position = p.m_Position;
    in->rotation = p.m_Rotation;
    in->scale = p.m_Scale;
    in->externalAt = p.m_pExternalMatrix;
    if (p.m_pExternalMatrix) in->external = *p.m_pExternalMatrix;
    in->transformFlags = p.m_TransformFlags;
    in->rotationOrder = uint8_t(p.m_RotationOrder);
}

}  // namespace

void KWLocatorGatherKey::Clear()
{
    m_Valid = false;
    m_Bytes.SetCount(0);
}

void KWLocatorGatherKey::Put(const void* data, int size)
{
    if (m_Same && m_Cursor + size <= m_Bytes.GetCount() &&
        std::memcmp(m_Bytes.GetData() + m_Cursor, data, size_t(size)) == 0) {
        m_Cursor += size;
        return;
    }
    m_Same = false;
    if (m_Bytes.GetCount() < m_Cursor + size) m_Bytes.SetCount(m_Cursor + size);
    if (m_Bytes.GetCount() < m_Cursor + size) {
        m_Valid = false;  // no memory for the key: the caller gathers every time
        return;
    }
    std::memcpy(m_Bytes.GetData() + m_Cursor, data, size_t(size));
    m_Cursor += size;
}

bool KWLocatorGatherKey::Unchanged(KWItem* item, uint32_t hashCode)
{
    m_Same = m_Valid;
    m_Valid = true;
    m_Cursor = 0;
    Put(&item, sizeof item);
    Put(&hashCode, sizeof hashCode);
    GatherKeyPlacement placed;
    TakeGatherKeyPlacement(*item, &placed);
    Put(&placed, sizeof placed);
    for (KWItemAnimator* a = item->GetFirstAnimator(); a && m_Valid; a = a->GetNextAnimator()) {
        // Another kind of animator answers locators from state this key does not follow.
        if (a->GetClass() != &KWItemAnimator_Anim::s_Class) {
            m_Valid = false;
            break;
        }
        auto* anim = static_cast<KWItemAnimator_Anim*>(a);
        Put(&a, sizeof a);
        TakeGatherKeyPlacement(*a, &placed);
        Put(&placed, sizeof placed);
        const KWItemRender_SkinAnim* skeleton = anim->m_pSkeleton;
        Put(&skeleton, sizeof skeleton);
        if (!skeleton) continue;
        const KWGeoAnimSkin* skin = skeleton->SkinData(0);
        const KWSkinBone* bones = skeleton->m_pBones;
        const int count = skeleton->m_BoneCount;
        Put(&skin, sizeof skin);
        Put(&bones, sizeof bones);
        Put(&count, sizeof count);
        Put(&skeleton->m_Evaluated, sizeof skeleton->m_Evaluated);
        for (int i = 0; bones && i < count; ++i) {
            Put(&bones[i].m_Translation, sizeof bones[i].m_Translation);
            Put(&bones[i].m_Rotation, sizeof bones[i].m_Rotation);
        }
        // Evaluated, the chains start from the bone matrices already worked out.
        if (skeleton->m_Evaluated) {
            Put(&skeleton->m_EvaluatedBones, sizeof skeleton->m_EvaluatedBones);
            for (int i = 0; skeleton->m_pMatrices && i < count && i < 128; ++i)
                if (skeleton->m_EvaluatedBones.Test(i)) Put(&skeleton->m_pMatrices[i], sizeof(KWMatrix));
        }
    }
    if (m_Cursor != m_Bytes.GetCount()) {
        m_Same = false;
        m_Bytes.SetCount(m_Cursor);
    }
    if (!m_Valid) {
        m_Bytes.SetCount(0);
        return false;
    }
    return m_Same;
}
