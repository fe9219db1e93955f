/*
 * Detects whether the inputs of a locator gather have changed by laying them out as one byte
 * string and comparing it with the string of the previous call. Unchanged walks the item and its
 * animators in a fixed order; while the bytes agree, only the cursor moves. The first difference
 * goes to Write, which clears m_Same, so everything after it is stored and the key is complete for
 * the next call.
 */
#include "Kordwell/anim/KWLocatorGatherKey.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/world/KWItem.h"

namespace {

// A bone's pose (translation, then rotation) is taken as one 32-byte block.
static_assert(sizeof(KWVector) == 16 && sizeof(KWQuat) == 16);
static_assert(offsetof(KWSkinBone, m_Rotation) == offsetof(KWSkinBone, m_Translation) + sizeof(KWVector));
// Put compares whole 8-byte words, so these types must divide evenly into them.
static_assert(sizeof(KWMatrix) % 8 == 0 && sizeof(KWBitSet128) == 16);

uint64_t GatherKeyPointer(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

void KWLocatorGatherKey::Clear()
{
    m_Valid = false;
    m_Bytes.SetCount(0);
}

void KWLocatorGatherKey::Write(const void* data, int size)
{
    m_Same = false;
    if (m_Bytes.GetCount() < m_Cursor + size) m_Bytes.SetCount(m_Cursor + size);
    if (m_Bytes.GetCount() < m_Cursor + size) {
        m_Valid = false;  // no memory for the key: the caller gathers every time
        return;
    }
    std::memcpy(m_Bytes.GetData() + m_Cursor, data, size_t(size));
    m_Cursor += size;
}

void KWLocatorGatherKey::PutPlacement(const KWPlacementItem& p, const void* owner, uint32_t word)
{
    PutWord(GatherKeyPointer(owner));
    PutWord(GatherKeyPointer(p.m_pExternalMatrix));
    // Packs three fields into one word: word 0x12, flags 3 and order 1 give 0x0000010300000012.
    PutWord(uint64_t(word) | uint64_t(p.m_TransformFlags) << 32 | uint64_t(uint8_t(p.m_RotationOrder)) << 40);
    Put<sizeof(KWVector)>(&p.m_Position);
    Put<sizeof(KWVector)>(&p.m_Rotation);
    Put<sizeof(KWVector)>(&p.m_Scale);
    // The matrix's contents only when there is one: most placements have none.
    if (p.m_pExternalMatrix) Put<sizeof(KWMatrix)>(p.m_pExternalMatrix);
}

bool KWLocatorGatherKey::Unchanged(KWItem* item, uint32_t hashCode)
{
    // Without a valid earlier key the comparison starts as unequal, so the whole key is written
    // and the answer is false.
    m_Same = m_Valid;
    m_Valid = true;
    m_Cursor = 0;
    PutPlacement(*item, item, hashCode);
    for (KWItemAnimator* a = item->GetFirstAnimator(); a && m_Valid; a = a->GetNextAnimator()) {
        // Another kind of animator answers locators from state this key does not follow.
        if (a->GetClass() != &KWItemAnimator_Anim::s_Class) {
            m_Valid = false;
            break;
        }
        PutPlacement(*a, a, 0);
        const KWItemRender_SkinAnim* skeleton = static_cast<KWItemAnimator_Anim*>(a)->m_pSkeleton;
        PutWord(GatherKeyPointer(skeleton));
        if (!skeleton) continue;
        const KWSkinBone* bones = skeleton->m_pBones;
        const int count = skeleton->m_BoneCount;
        PutWord(GatherKeyPointer(skeleton->SkinData(0)));
        PutWord(GatherKeyPointer(bones));
        PutWord(uint64_t(uint32_t(count)) | uint64_t(skeleton->m_Evaluated) << 32);
        for (int i = 0; bones && i < count; ++i) Put<2 * sizeof(KWVector)>(&bones[i].m_Translation);
        // Evaluated, the chains start from the bone matrices already worked out.
        if (skeleton->m_Evaluated) {
            Put<sizeof(KWBitSet128)>(&skeleton->m_EvaluatedBones);
            for (int i = 0; skeleton->m_pMatrices && i < count && i < 128; ++i)
                if (skeleton->m_EvaluatedBones.Test(i)) Put<sizeof(KWMatrix)>(&skeleton->m_pMatrices[i]);
        }
    }
    // Catches a key that matched as far as it went but is now shorter, as when the last animator
    // was removed; the leftover tail is cut off.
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
