/*
 * Holds an animated skeleton and turns poses into bone matrices, and also samples animation keys
 * into pose buffers. BuildSkeleton makes one block for the bones, matrices and channels; ApplyPose
 * copies the shared pose buffer into the bones' local transforms, and EvaluateAll then walks the
 * hierarchy to fill the matrices that the model slots need. Lookups of bones and locators can use
 * those matrices when they are current and otherwise multiply along the parent chain. Second skins
 * hang on a linked list and borrow the first skin's arrays, so one walk serves the whole list.
 */
#include "Kordwell/anim/KWItemRender_SkinAnim.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "Kordwell/anim/KWAnimLodEntry.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWLocatorIdentity.h"
#include "Kordwell/anim/KWPoseBuildState.h"
#include "Kordwell/anim/KWPoseSample.h"
#include "Kordwell/math/KWQuat4.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

const KWClassRecord KWItemRender_SkinAnim::s_Class = {&KWItemRender::s_Class, "KWItemRender_SkinAnim",
                                                      sizeof(KWItemRender_SkinAnim), &KWItemRender_SkinAnim::Create,
                                                      nullptr};

bool KWItemRender_SkinAnim::s_VectorSampling = true;

namespace {

const KWGeoAnimSkin* SkinOf(KWGeoRef& ref)
{
    KWGeoTableEntry* e = ref.GetAnimSkin();
    return e ? e->Target<const KWGeoAnimSkin>() : nullptr;
}

// The local matrix of a bone: its rotation, the translation in the fourth row.
KWMatrix LocalMatrix(const KWSkinBone& b)
{
    KWMatrix m = KWMatrix::FromQuat(b.m_Rotation);
    m.SetRow(3, b.m_Translation);
    return m;
}

// out = the bone's local matrix x *parent (parent null: the local matrix). The terms
// are KWQuat::ToMatrix's and the sums MatrixMultiply's, in the same order, so the
// result is the same to the bit; the local rows are formed in registers instead of
// going through memory.
void EvaluateBone(const KWSkinBone& b, const KWMatrix* parent, KWMatrix* out)
{
#if defined(__SSE2__)
    const float x = b.m_Rotation.x, y = b.m_Rotation.y, z = b.m_Rotation.z, w = b.m_Rotation.w;
    // Rows are the bone's axes in its parent's space, for row vectors. A quarter turn about z has
    // z = w = 0.7071, which makes the first row (0, 1, 0), so x turns into y.
    const float l[3][3] = {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)},
                           {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)},
                           {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)}};
    const __m128 t = _mm_loadu_ps(&b.m_Translation.x);
    if (!parent) {
        for (int i = 0; i < 3; ++i) _mm_storeu_ps(out->m[i], _mm_setr_ps(l[i][0], l[i][1], l[i][2], 0.0f));
        _mm_storeu_ps(out->m[3], t);
        return;
    }
    const __m128 p0 = _mm_loadu_ps(parent->m[0]), p1 = _mm_loadu_ps(parent->m[1]);
    const __m128 p2 = _mm_loadu_ps(parent->m[2]), p3 = _mm_loadu_ps(parent->m[3]);
    const __m128 zero = _mm_setzero_ps();
    for (int i = 0; i < 3; ++i) {
        __m128 row = _mm_mul_ps(_mm_set1_ps(l[i][0]), p0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(l[i][1]), p1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(l[i][2]), p2));
        // The product with zero looks idle but stays in: adding it can turn -0 into +0 and carries
        // an infinity or NaN through, as the full matrix multiply does.
        row = _mm_add_ps(row, _mm_mul_ps(zero, p3));
        _mm_storeu_ps(out->m[i], row);
    }
    __m128 row = _mm_mul_ps(_mm_shuffle_ps(t, t, 0x00), p0);
    row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(t, t, 0x55), p1));
    row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(t, t, 0xAA), p2));
    row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(t, t, 0xFF), p3));
    _mm_storeu_ps(out->m[3], row);
#else
    const KWMatrix local = LocalMatrix(b);
    if (parent) MatrixMultiply(out, &local, parent);
    else *out = local;
#endif
}

bool Intersects(const KWBitSet128& a, const KWBitSet128& b)
{
    return ((a.m_Words[0] & b.m_Words[0]) | (a.m_Words[1] & b.m_Words[1]) | (a.m_Words[2] & b.m_Words[2]) |
            (a.m_Words[3] & b.m_Words[3])) != 0;
}

}  // namespace

void* KWItemRender_SkinAnim::Create()
{
    void* mem = MemAlloc(sizeof(KWItemRender_SkinAnim));
    return mem ? new (mem) KWItemRender_SkinAnim() : nullptr;
}

KWItemRender_SkinAnim::KWItemRender_SkinAnim() : m_Identity(NextLocatorIdentity())
{
    m_Skin.Set(nullptr, 0);
    for (KWGeoRef& r : m_SlotRefs) r.Set(nullptr, 0);
    m_Slot3.Reset();
    m_pSlots[3] = &m_Slot3;
    m_pCurrentRecord = &m_Slot3;
}

KWItemRender_SkinAnim::~KWItemRender_SkinAnim()
{
    // Slots 0 to 2 were allocated one by one in SlotRecord, while slot 3 is a member and is only
    // released.
    for (int i = 0; i < 3; ++i) {
        if (!m_pSlots[i]) continue;
        m_pSlots[i]->Release();
        MemFree(m_pSlots[i]);
    }
    m_Slot3.Release();
    // The second skins go before the bones, whose arrays they share; deleting the next one deletes
    // the rest of the list in turn.
    delete m_pNextSkin;
    if (m_OwnsBones) MemFree(m_pBones);
}

// ----- Building -----

bool KWItemRender_SkinAnim::BuildSkeleton(KWGeoFile* file, HashCode skin)
{
    m_Skin.Set(file, skin);
    const KWGeoAnimSkin* data = SkinOf(m_Skin);
    if (!data) return false;
    const int count = int(data->m_BoneCount);
    const int channels = int(data->m_ChannelCount);
    // One block holds the bones, then the matrices, then the channels. It is allocated before the
    // old one is freed, so running out of memory leaves the old bones in place.
    const uint32_t bytes = uint32_t(count) * uint32_t(sizeof(KWSkinBone) + sizeof(KWMatrix)) + uint32_t(channels) * 4u;
    auto* block = static_cast<uint8_t*>(MemAlloc(bytes ? bytes : 16u, KW_ALLOC_ALIGN64));
    if (!block) return false;
    if (m_OwnsBones) MemFree(m_pBones);
    m_OwnsBones = 1;
    m_BoneCount = count;
    m_ChannelCount = channels;
    m_pBones = reinterpret_cast<KWSkinBone*>(block);
    m_pMatrices = reinterpret_cast<KWMatrix*>(block + size_t(count) * sizeof(KWSkinBone));
    m_pChannels = reinterpret_cast<float*>(block + size_t(count) * (sizeof(KWSkinBone) + sizeof(KWMatrix)));
    m_pFirstRoot = m_pLastRoot = nullptr;
    const KWSkinBoneEntry* table = data->BoneTable();
    for (int i = 0; i < count; ++i) {
        KWSkinBone& b = m_pBones[i];
        // Clearing a bone also clears its child links, so a parent has to come before its children
        // in the table: a child linked earlier would be lost here.
        b = KWSkinBone{};
        b.m_Translation = {0.0f, 0.0f, 0.0f, 1.0f};
        b.m_Rotation = KWQuat::Identity();
        const KWSkinBoneEntry& e = table[i];
        KWSkinBone** first = &m_pFirstRoot;
        KWSkinBone** last = &m_pLastRoot;
        if (e.m_Parent != 0xFFFF) {
            first = &m_pBones[e.m_Parent].m_pFirstChild;
            last = &m_pBones[e.m_Parent].m_pLastChild;
        }
        b.m_pPrev = *last;
        if (*last) (*last)->m_pNext = &b;
        else *first = &b;
        *last = &b;
        b.m_Subtree.SetRange(i, e.m_SubtreeEnd);
        b.m_pMatrix = m_pMatrices + i;
        m_pMatrices[i] = KWMatrix::Identity();
        b.m_Index = int16_t(i);
        b.m_Parent = e.m_Parent;
    }
    m_SlotAvailable = 0x0F;
    m_Evaluated = 0;
    m_SkinPrepared = 0;
    if (channels) std::memset(m_pChannels, 0, size_t(channels) * 4);
    return true;
}

KWSkinLodSlot* KWItemRender_SkinAnim::SlotRecord(int slot)
{
    if (slot < 0 || slot >= kSlots) return nullptr;
    if (!m_pSlots[slot]) {
        void* mem = MemAlloc(sizeof(KWSkinLodSlot));
        if (!mem) return nullptr;
        m_pSlots[slot] = new (mem) KWSkinLodSlot();
        m_pSlots[slot]->Reset();
    }
    return m_pSlots[slot];
}

// Maps each slot to the slot whose model stands in for it, so the setters run it after each
// change. An empty slot falls back to slot 3, and a slot with the same file and code as a later
// one among 0 to 2 maps to the nearest such slot. With slot 0 and slot 2 alike and slot 1 empty,
// the map is 2, 3, 2, 3.
void KWItemRender_SkinAnim::RebuildSlotMap()
{
    m_SlotMap[3] = 3;
    for (int n = 2; n >= 0; --n) {
        const KWGeoRef& r = m_SlotRefs[n];
        if (!r.m_pFile && !r.m_Code) {
            m_SlotMap[n] = 3;
            continue;
        }
        m_SlotMap[n] = uint8_t(n);
        for (int j = n + 1; j <= 2; ++j) {
            if (m_SlotRefs[j].m_pFile == r.m_pFile && m_SlotRefs[j].m_Code == r.m_Code) {
                m_SlotMap[n] = uint8_t(j);
                break;
            }
        }
    }
}

void KWItemRender_SkinAnim::SetMainModel(KWGeoFile* file, HashCode model)
{
    m_SlotRefs[3].Set(file, model);
    m_SlotAvailable |= 1u << 3;
    RebuildSlotMap();
}

void KWItemRender_SkinAnim::SetMainModelHash(HashCode model)
{
    m_SlotRefs[3].SetHashCode(model);
    m_SlotAvailable |= 1u << 3;
    RebuildSlotMap();
}

void KWItemRender_SkinAnim::SetAltModel(KWGeoFile* file, HashCode model)
{
    m_SlotRefs[1].Set(file, model);
    m_SlotAvailable |= 1u << 1;
    RebuildSlotMap();
}

bool KWItemRender_SkinAnim::BindSkin(KWGeoFile* file, HashCode skin)
{
    KWGeoRef ref;
    ref.Set(file, skin);
    const KWGeoTableEntry* e = ref.GetAnimSkin();
    if (!e || !e->m_Address) return false;
    // The slot keeps the entry's own code, so that an index code and the hash code name
    // one model.
    SetMainModel(file, e->m_Code);
    m_SkinPrepared &= uint8_t(~(1u << 3));
    if (m_pSlots[3]) m_pSlots[3]->m_FrameStamp = g_Timer.m_FrameCount - 1;
    return true;
}

// Without the flag this is the skin the skeleton was built from; with kMainModelSkin it is the one
// in slot 3. A second skin copies m_Skin from its source, so there the flag decides between the
// shared skeleton's data and the skin's own.
const KWGeoAnimSkin* KWItemRender_SkinAnim::SkinData(uint32_t flags) const
{
    auto* self = const_cast<KWItemRender_SkinAnim*>(this);
    return SkinOf((flags & kMainModelSkin) ? self->m_SlotRefs[3] : self->m_Skin);
}

// ----- Pose -----

void KWItemRender_SkinAnim::ApplyPose()
{
    const KWPoseSet& p = g_PoseBuild.m_Primary;
    if (!p.m_pBonePoses) return;
    const bool restricted = m_pLodEntry && (m_pLodEntry->m_Flags & KWAnimLodEntry::kRestrictBones);
    for (int i = 0; i < m_BoneCount; ++i) {
        if (restricted && !m_pLodEntry->m_Bones.Test(i)) continue;
        m_pBones[i].m_Translation = p.m_pBonePoses[i].m_Translation;
        m_pBones[i].m_Rotation = p.m_pBonePoses[i].m_Rotation;
    }
    if (m_ChannelCount && p.m_pChannels) std::memcpy(m_pChannels, p.m_pChannels, size_t(m_ChannelCount) * 4);
    // The matrices no longer match the bones. m_EvaluatedBones keeps its bits, so a caller that
    // passes kUseCached still gets the matrices of the last evaluation.
    m_Evaluated = 0;
    m_SkinPrepared = 0;
}

// Bind translations come with identity rotations, for the bones that both the skeleton and its
// skin data have. The channels are zeroed whether or not the bind pose is asked for.
void KWItemRender_SkinAnim::InitPoseBuffer(KWPoseSet* pose, bool fillBindPose) const
{
    const KWGeoAnimSkin* skin = SkinData();
    if (!skin) return;
    if (fillBindPose && pose->m_pBonePoses) {
        const KWVector* bind = skin->BindLocal();
        const int n = m_BoneCount < int(skin->m_BoneCount) ? m_BoneCount : int(skin->m_BoneCount);
        for (int i = 0; i < n; ++i) {
            pose->m_pBonePoses[i].m_Translation = bind[i];
            pose->m_pBonePoses[i].m_Rotation = KWQuat::Identity();
        }
    }
    if (m_ChannelCount && pose->m_pChannels) std::memset(pose->m_pChannels, 0, size_t(m_ChannelCount) * 4);
}

// ----- Evaluation -----

bool KWItemRender_SkinAnim::OwnerRestricts() const
{
    const auto* owner = static_cast<const KWItemAnimator_Anim*>(m_pOwner);
    return owner && m_pLodEntry && (owner->m_LodFlags & KWAnimLodEntry::kRestrictBones);
}

// Collects the bones that the slots' models use, here and in the second skins behind this one,
// because all of them read the same matrices. The LOD mask is applied before the next skin's bones
// are added, so each skin is cut only by its own entry.
KWBitSet128 KWItemRender_SkinAnim::NeededBones(bool restrict) const
{
    KWBitSet128 n;
    for (const KWSkinLodSlot* s : m_pSlots) {
        if (!s) continue;
        for (int w = 0; w < 4; ++w) n.m_Words[w] |= s->m_UsedBones.m_Words[w];
    }
    if (restrict && OwnerRestricts())
        for (int w = 0; w < 4; ++w) n.m_Words[w] &= m_pLodEntry->m_Bones.m_Words[w];
    if (m_pNextSkin) {
        const KWBitSet128 next = m_pNextSkin->NeededBones(restrict);
        for (int w = 0; w < 4; ++w) n.m_Words[w] |= next.m_Words[w];
    }
    return n;
}

void KWItemRender_SkinAnim::EvaluateAll()
{
    m_EvaluatedBones = KWBitSet128();
    EvaluateFrom(m_pFirstRoot, m_pMatrices);
    // Every bone not evaluated holds the byte 0xF5. Filling only those after the walk
    // gives the same matrices as filling all first: the walk reads only the matrices of
    // evaluated parents.
    for (int i = 0; i < m_BoneCount; ++i)
        if (!m_EvaluatedBones.Test(i)) std::memset(static_cast<void*>(m_pMatrices + i), 0xF5, sizeof(KWMatrix));
    if (m_Word) m_Word(1, this);
    m_Evaluated = 1;
}

// Walks first, its later siblings and all that hang below them, parent before child, since each
// bone multiplies by its parent's matrix. A branch is entered only when its subtree holds a needed
// bone; so for a needed hand the arm above it is evaluated too, while a finger branch that no
// model uses is skipped. When first has a parent, that parent's matrix must already be in
// matrices.
void KWItemRender_SkinAnim::EvaluateFrom(KWSkinBone* first, KWMatrix* matrices)
{
    const KWBitSet128 needed = NeededBones(m_EvaluatedBones.IsAnySet());
    KWBitSet128 done = m_EvaluatedBones;
    KWSkinBone* stack[kMaxWalk];
    int depth = 0;
    KWSkinBone* node = first;
    while (node) {
        KWSkinBone* next = nullptr;
        if (Intersects(node->m_Subtree, needed)) {
            EvaluateBone(*node, node->m_Parent != 0xFFFF ? &matrices[node->m_Parent] : nullptr, &matrices[node->m_Index]);
            done.Set(node->m_Index);
            // The hierarchy's depth is checked at link, far below the stack's size.
            if (node->m_pFirstChild && depth < kMaxWalk) {
                // The stack keeps the nodes whose children are being walked; when a sibling list
                // ends, the walk goes on with the next sibling of the node taken off.
                stack[depth++] = node;
                next = node->m_pFirstChild;
            }
        }
        if (!next) {
            next = node->m_pNext;
            while (!next && depth > 0) next = stack[--depth]->m_pNext;
            // The walk never leaves the first node's sibling chain.
        }
        node = next;
    }
    m_EvaluatedBones = done;
}

// Evaluates what lies below node, not node itself, whose matrix has to be there already. Needed
// bones in that part are computed again even if they were evaluated before.
void KWItemRender_SkinAnim::GetBoneWorldMatrix(KWSkinBone* node, KWMatrix* matrices)
{
    if (node && node->m_pFirstChild) EvaluateFrom(node->m_pFirstChild, matrices);
}

// Null also for a bone no walk has evaluated, so the fill bytes do not reach a caller.
KWMatrix* KWItemRender_SkinAnim::GetBoneMatrix(int bone)
{
    if (bone < 0 || bone >= m_BoneCount || !m_EvaluatedBones.Test(bone)) return nullptr;
    return m_pMatrices + bone;
}

// Ids are 16 bits wide and 0xFFFF ends the list, so 0x10005 finds the same bone as 5 and 0xFFFF
// finds none. A bone index beyond the skeleton's count gives null.
KWSkinBone* KWItemRender_SkinAnim::FindBone(uint32_t id, uint32_t flags)
{
    const KWGeoAnimSkin* skin = SkinData(flags);
    if (!skin || !m_pBones) return nullptr;
    const KWSkinBoneId* list = skin->LookupIds();
    if (!list) return nullptr;
    for (; list->m_Id != 0xFFFF; ++list)
        if (list->m_Id == (id & 0xFFFFu)) return list->m_Bone < m_BoneCount ? m_pBones + list->m_Bone : nullptr;
    return nullptr;
}

KWSkinBone* KWItemRender_SkinAnim::FindNearestBone(const KWVector& point, uint32_t flags)
{
    const KWGeoAnimSkin* skin = SkinData(flags);
    if (!skin || !m_pBones) return nullptr;
    const int n = int(skin->m_BoneCount) < m_BoneCount ? int(skin->m_BoneCount) : m_BoneCount;
    // Distances are squared, so the limit is 1000 units. The fill bytes of an unevaluated bone
    // read as about -6.2e32, whose square overflows to infinity, and that is never below best.
    float best = 1000000.0f;
    KWSkinBone* found = nullptr;
    for (int i = 0; i < n; ++i) {
        const KWVector t = m_pMatrices[i].GetRow(3);
        const float dx = t.x - point.x, dy = t.y - point.y, dz = t.z - point.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best) {
            best = d;
            found = m_pBones + i;
        }
    }
    return found;
}

KWMatrix* KWItemRender_SkinAnim::GetBoneModelMatrix(KWMatrix* out, const KWSkinBone* node, uint32_t flags) const
{
    // m_Evaluated says that the matrices belong to the current pose; kUseCached accepts them even
    // if a newer pose was applied. Either way the bone itself must have been evaluated.
    if (((flags & kUseCached) || m_Evaluated) && m_EvaluatedBones.Test(node->m_Index)) {
        *out = *node->m_pMatrix;
        return out;
    }
    // The chain is gathered from the bone up to its root and multiplied back down, so for root,
    // arm and hand the result is hand x arm x root.
    const KWSkinBone* chain[KWGeoAnimSkin::kMaxDepth];
    int n = 0;
    for (const KWSkinBone* b = node; b && n < int(KWGeoAnimSkin::kMaxDepth);
         b = b->m_Parent == 0xFFFF ? nullptr : m_pBones + b->m_Parent)
        chain[n++] = b;
    KWMatrix m = KWMatrix::Identity();
    while (n > 0) m = LocalMatrix(*chain[--n]) * m;
    *out = m;
    return out;
}

KWSkinBone* KWItemRender_SkinAnim::GetBoneLocator(uint32_t id, KWLocatorRecord* out, uint32_t flags)
{
    KWSkinBone* node = FindBone(id, flags);
    if (!node) return nullptr;
    KWMatrix m;
    GetBoneModelMatrix(&m, node, flags);
    *out = KWLocatorRecord{};
    out->m_Position = m.GetRow(3);
    out->m_Rotation = KWQuat::FromMatrix(m);
    out->m_Kind = 1;
    return node;
}

KWSkinBone* KWItemRender_SkinAnim::GetNearestBoneLocator(const KWVector& point, KWLocatorRecord* out, uint32_t flags)
{
    KWSkinBone* node = FindNearestBone(point, flags);
    if (!node) return nullptr;
    const KWMatrix& m = *node->m_pMatrix;
    *out = KWLocatorRecord{};
    out->m_Position = m.GetRow(3);
    out->m_Rotation = KWQuat::FromMatrix(m);
    out->m_Kind = 1;
    return node;
}

// ----- Locators -----

KWMatrix KWItemRender_SkinAnim::ChainMatrix(const uint8_t* chain, int length, uint32_t flags) const
{
    // The chain lists bone indices from the root down, and the last one is the bone wanted.
    if (length <= 0) return KWMatrix::Identity();
    const int bone = chain[length - 1];
    if ((flags & kUseCached) && m_EvaluatedBones.Test(bone)) return m_pMatrices[bone];
    KWMatrix m = KWMatrix::Identity();
    int start = 0;
    if (m_Evaluated && length > 1) {
        // Starts at the deepest bone already evaluated. In a chain of 4 with index 2 evaluated, m
        // begins as that bone's matrix and only index 3 is multiplied on. Index 0 is not looked
        // up, as it costs just one local matrix to form.
        for (int k = length - 1; k >= 1; --k) {
            if (m_EvaluatedBones.Test(chain[k])) {
                m = m_pMatrices[chain[k]];
                start = k + 1;
                break;
            }
        }
    }
    for (int k = start; k < length; ++k) m = LocalMatrix(m_pBones[chain[k]]) * m;
    return m;
}

// Like ChainMatrix, but the known matrices are those in the cache and not the skin's. Only the
// last bone's result is stored, so a later chain gains where it passes through a bone that ended
// an earlier one.
KWMatrix KWItemRender_SkinAnim::ChainMatrixCached(const uint8_t* chain, int length, KWLocatorChainCache* cache) const
{
    if (length <= 0) return KWMatrix::Identity();
    KWMatrix m = KWMatrix::Identity();
    int start = 0;
    for (int k = length - 1; k >= 0; --k) {
        if (cache->m_Valid.Test(chain[k])) {
            m = cache->m_Matrices[chain[k]];
            start = k + 1;
            break;
        }
    }
    for (int k = start; k < length; ++k) m = LocalMatrix(m_pBones[chain[k]]) * m;
    const int last = chain[length - 1];
    cache->m_Matrices[last] = m;
    cache->m_Valid.Set(last);
    return m;
}

void KWItemRender_SkinAnim::ComposeLocator(const KWGeoAnimSkin* skin, int entry, KWLocatorRecord* out, uint32_t flags,
                                           KWLocatorChainCache* cache)
{
    const KWSkinLocatorDef* d = skin->LocatorDef(entry);
    KWMatrix m = KWMatrix::Identity();
    KWVector bind = {0.0f, 0.0f, 0.0f, 0.0f};
    // With kAuthored the record is built from the stored placement alone: identity matrix, zero
    // bind position.
    if (!(flags & kAuthored)) {
        m = cache ? ChainMatrixCached(d->m_Chain, d->m_ChainLength, cache) : ChainMatrix(d->m_Chain, d->m_ChainLength, flags);
        bind = skin->BindPositions()[d->m_Bone];
        bind.w = 0.0f;
    }
    KWLocatorRecord placement{};
    placement.m_Position = {d->m_Position[0], d->m_Position[1], d->m_Position[2], 1.0f};
    placement.m_Rotation = {d->m_Rotation[0], d->m_Rotation[1], d->m_Rotation[2], d->m_Rotation[3]};
    for (int k = 0; k < 3; ++k) placement.m_Size[k] = d->m_Extent[k];
    *out = KWLocatorRecord{};
    out->FromPlacement(placement, bind, m);
    out->m_Id = d->m_Id;
    out->m_Flags = d->m_FlagByte;
    out->m_Kind = d->m_Byte7;
}

// Finds one locator per call. A cursor of 0 starts at the front; a match stores m_Identity in the
// upper bits and the entry's index in the low eight, so identity 5 and entry 3 give 0x503. Passing
// that back resumes at entry 4. A cursor that fits none of this skin's entries is left as it is
// and gives 0.
uint32_t KWItemRender_SkinAnim::GetLocatorRef(uint32_t hash, KWLocatorRecord* out, uint32_t* cursor, uint32_t flags)
{
    const KWGeoAnimSkin* skin = SkinData(flags);
    const int count = skin ? skin->LocatorCount() : 0;
    if (!count || !m_pBones) return 0;
    int i = 0;
    if (*cursor) {
        // Skip to the entry after the cursor's.
        for (; i < count; ++i) {
            if (((m_Identity << 8) | uint32_t(i)) == *cursor) {
                *cursor = 0;
                ++i;
                break;
            }
        }
        if (*cursor) return 0;
    }
    while (i < count) {
        if (skin->LocatorHash(i) == hash) {
            ComposeLocator(skin, i, out, flags, nullptr);
            *cursor = (m_Identity << 8) | uint32_t(i);
            return *cursor;
        }
        // A miss also steps over the entries that follow it: at entry 4 with 2 following, the
        // search goes on at 7.
        i += 1 + skin->LocatorFollowing(i);
    }
    return 0;
}

void KWItemRender_SkinAnim::GatherLocatorRefs(uint32_t hash, GrowableArray<KWLocatorRecord>* out, uint32_t flags)
{
    const KWGeoAnimSkin* skin = SkinData(flags);
    const int count = skin ? skin->LocatorCount() : 0;
    if (!count || !m_pBones) return;
    KWScratchBuffer scratch;
    KWLocatorChainCache* cache = nullptr;
    // The cache serves when every chain would otherwise be multiplied from its root. Clearing the
    // valid bits is enough, since a matrix is read only after its bit is set. If the allocation
    // fails the cache stays null and ChainMatrix does the work.
    if (!m_Evaluated && !(flags & kUseCached) && !(flags & kAuthored)) {
        cache = static_cast<KWLocatorChainCache*>(scratch.Alloc(sizeof(KWLocatorChainCache)));
        if (cache) cache->m_Valid = KWBitSet128();
    }
    for (int i = 0; i < count;) {
        if (skin->LocatorHash(i) == hash) {
            KWLocatorRecord r;
            ComposeLocator(skin, i, &r, flags, cache);
            out->Add(r);
            ++i;  // the entries that follow a match are visited too
        } else {
            i += 1 + skin->LocatorFollowing(i);
        }
    }
    scratch.Release();
}

// ----- Second skins -----

bool KWItemRender_SkinAnim::CloneFrom(const KWItemRender_SkinAnim* source, KWGeoFile* file, HashCode skin)
{
    // Cleared first, so that the destructor of a clone that fails leaves the bones alone.
    m_OwnsBones = 0;
    KWGeoRef ref;
    ref.Set(file, skin);
    if (!SkinOf(ref)) return false;
    m_BoneCount = source->m_BoneCount;
    m_ChannelCount = source->m_ChannelCount;
    m_Skin = source->m_Skin;
    // The arrays are borrowed from the source and have to outlive this skin.
    m_pBones = source->m_pBones;
    m_pFirstRoot = source->m_pFirstRoot;
    m_pLastRoot = source->m_pLastRoot;
    m_pMatrices = source->m_pMatrices;
    m_pChannels = source->m_pChannels;
    SetMainModel(file, skin);
    m_Evaluated = 0;
    m_SkinPrepared = 0;
    return true;
}

KWItemRender_SkinAnim* KWItemRender_SkinAnim::CreateSecondSkin(KWGeoFile* file, HashCode skin)
{
    KWItemRender_SkinAnim* last = this;
    while (last->m_pNextSkin) last = last->m_pNextSkin;
    auto* clone = static_cast<KWItemRender_SkinAnim*>(Create());
    if (!clone) return nullptr;
    clone->m_pOwner = m_pOwner;
    if (!clone->CloneFrom(last, file, skin)) {
        delete clone;
        return nullptr;
    }
    last->m_pNextSkin = clone;
    return clone;
}

// This skin itself is not tested, only those behind it. File and code are compared as they stand
// in slot 3, so the code has to be in the same form as the stored one.
KWItemRender_SkinAnim* KWItemRender_SkinAnim::FindChildSkin(const KWGeoFile* file, HashCode skin) const
{
    for (KWItemRender_SkinAnim* s = m_pNextSkin; s; s = s->m_pNextSkin)
        if (s->m_SlotRefs[3].m_pFile == file && s->m_SlotRefs[3].m_Code == skin) return s;
    return nullptr;
}

void KWItemRender_SkinAnim::RemoveChildSkin(KWItemRender_SkinAnim* child, bool whole)
{
    for (KWItemRender_SkinAnim* s = this; s; s = s->m_pNextSkin) {
        if (s->m_pNextSkin != child) continue;
        s->m_pNextSkin = whole ? nullptr : child->m_pNextSkin;
        // The destructor deletes whatever m_pNextSkin points at, so the link is cut to save the
        // skins behind the child. With whole set, they go with it.
        if (!whole) child->m_pNextSkin = nullptr;
        delete child;
        return;
    }
}

// ----- Pose sampling -----

namespace {

// Bone i's bind translation in a skin; (0, 0, 0, 1) for a bone the skin lacks.
KWVector BindOf(const KWGeoAnimSkin* skin, int i)
{
    if (uint32_t(i) >= skin->m_BoneCount) return {0.0f, 0.0f, 0.0f, 1.0f};
    return skin->BindLocal()[i];
}

// a + (b - a) x t, the same operations per component in either form.
inline KWVector Lerp(const KWVector& a, const KWVector& b, float t)
{
#if defined(__SSE2__)
    const __m128 va = _mm_loadu_ps(&a.x);
    KWVector r;
    _mm_storeu_ps(&r.x, _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(&b.x), va), _mm_set1_ps(t))));
    return r;
#else
    return a + (b - a) * t;
#endif
}

// The vector slerp serves fractions in [0, 1] (NaN fails the test).
bool UnitFraction(float t) { return t >= 0.0f && t <= 1.0f; }

#if defined(__SSE2__)
// All ones in the lanes of bones first .. first + 3 that are outside the mask (first is
// a multiple of 4, so the four bits lie in one word).
__m128 OutsideMask(const KWBitSet128& mask, int first)
{
    // A first of 36 gives word 1 and a shift of 4. Bits 0101 mean that bones 36 and 38 are inside,
    // so lanes 1 and 3 come out as all ones.
    const int bits = int(mask.m_Words[first >> 5] >> (first & 31)) & 0xF;
    const __m128i lanes = _mm_and_si128(_mm_set1_epi32(bits), _mm_setr_epi32(1, 2, 4, 8));
    return _mm_castsi128_ps(_mm_cmpeq_epi32(lanes, _mm_setzero_si128()));
}
#endif

// The anim's records as the sampler reads them.
struct FrameView {
    const KWQuat* rotations;
    const KWVector* translations;
    const float* channels;
    int bones;
    uint32_t channelCount;
    const KWBitSet128* translationSet;
};

FrameView View(KWAnimFrameRecord* rec, const KWGeoAnim* anim)
{
    // Where translations and channels start in a record depends on the anim, so a record must be
    // paired with its own anim.
    const KWAnimFrameRecord::Layout l = anim->RecordLayout();
    return {rec->Rotations(), rec->Translations(l), rec->Channels(l), anim->m_BoneCount, anim->m_ChannelCount,
            &anim->m_TranslationSet};
}

}  // namespace

// Blends key A1 toward B1 by m_F1, then that result back toward the pose already in the buffer by
// keep. At weight 0.75 a quarter of the old pose remains; at weight 1 the old pose is not read at
// all. A bone outside the mask gets an identity rotation whatever the weight, and its bit is not
// added to g_PoseBonesWritten.
bool KWItemRender_SkinAnim::SampleSinglePose(KWPoseSet* pose, const KWPoseSample& s, KWBitSet128 mask)
{
    const KWGeoAnimSkin* animSkin = s.m_pAnimSkin ? SkinOf(*s.m_pAnimSkin) : nullptr;
    const KWGeoAnimSkin* own = SkinData();
    if (!animSkin || !own) return false;
    const FrameView a = View(s.m_pKeys[KWPoseSample::kA1], s.m_pAnims[KWPoseSample::kA1]);
    // B1 is read only with a fraction.
    const FrameView b = s.m_F1 != 0.0f ? View(s.m_pKeys[KWPoseSample::kB1], s.m_pAnims[KWPoseSample::kB1]) : a;
    const int n = a.bones < m_BoneCount ? a.bones : m_BoneCount;
    const float keep = 1.0f - s.m_Weight;
    if (n > 0) {
        int i = 0;
#if defined(__SSE2__)
        // Four bones at a time (the scalar loop below finishes and is the reference).
        if (s_VectorSampling && UnitFraction(s.m_F1) && UnitFraction(keep)) {
            for (; i + 4 <= n; i += 4) {
                KWQuat4 q = KWQuat4::Load(a.rotations + i, sizeof(KWQuat));
                if (s.m_F1 != 0.0f) q = KWQuat4::Slerp(q, KWQuat4::Load(b.rotations + i, sizeof(KWQuat)), s.m_F1);
                KWQuat* out = &pose->m_pBonePoses[i].m_Rotation;
                if (keep != 0.0f) q = KWQuat4::Slerp(q, KWQuat4::Load(out, sizeof(KWBonePose)), keep);
                KWQuat4::Select(q, KWQuat4::Identity(), OutsideMask(mask, i)).Store(out, sizeof(KWBonePose));
            }
        }
#endif
        for (; i < n; ++i) {
            KWQuat& out = pose->m_pBonePoses[i].m_Rotation;
            if (!mask.Test(i)) {
                out = KWQuat::Identity();
                continue;
            }
            KWQuat q = a.rotations[i];
            if (s.m_F1 != 0.0f) q = KWQuat::Slerp(q, b.rotations[i], s.m_F1);
            if (keep != 0.0f) q = KWQuat::Slerp(q, out, keep);
            out = q;
        }
        // The root's height scales with the ratio of the two skins' root heights.
        const float ownRoot = BindOf(own, 0).y, animRoot = BindOf(animSkin, 0).y;
        // An animation made on a root height of 1.0, played on a skin with 1.2, turns a sampled y
        // of 0.5 into 0.6. A zero height in the animation's skin leaves y unscaled.
        const float ratio = animRoot != 0.0f ? ownRoot / animRoot : 1.0f;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            const bool translated = a.translationSet->Test(i);
            // Translations are packed: a record holds them only for the bones in translationSet.
            // The slot is counted even when the mask leaves the bone out; with bones 0, 3 and 5 in
            // the set, bone 5 is slot 2 whether or not bone 3 is in the mask. B1 is read with A1's
            // slots, so both anims have to translate the same bones.
            const int slot = translated ? k++ : -1;
            KWVector t;
            if (translated && mask.Test(i)) {
                t = a.translations[slot];
                if (s.m_F1 != 0.0f) t = Lerp(t, b.translations[slot], s.m_F1);
                if (i == 0) t.y *= ratio;
            } else {
                t = BindOf(own, i);
            }
            KWVector& out = pose->m_pBonePoses[i].m_Translation;
            if (keep != 0.0f) t = Lerp(t, out, keep);
            out = t;
        }
    }
    for (int w = 0; w < 4; ++w) g_PoseBonesWritten.m_Words[w] |= mask.m_Words[w];
    if (own->m_ChannelCount) SampleChannels(pose, s, own);
    return true;
}

// Samples each animation between its two keys, crossfades from the first to the second by
// m_CrossFade, and then blends in the old pose by keep as SampleSinglePose does. The bone count
// comes from the first animation and the skeleton. Bind translations are those of the animation's
// skin here, and the root's height is not scaled.
bool KWItemRender_SkinAnim::SampleTwoPoses(KWPoseSet* pose, const KWPoseSample& s, KWBitSet128 mask)
{
    const KWGeoAnimSkin* animSkin = s.m_pAnimSkin ? SkinOf(*s.m_pAnimSkin) : nullptr;
    if (!animSkin) return false;
    const FrameView a1 = View(s.m_pKeys[KWPoseSample::kA1], s.m_pAnims[KWPoseSample::kA1]);
    const FrameView b1 = s.m_F1 != 0.0f ? View(s.m_pKeys[KWPoseSample::kB1], s.m_pAnims[KWPoseSample::kB1]) : a1;
    const FrameView a2 = View(s.m_pKeys[KWPoseSample::kA2], s.m_pAnims[KWPoseSample::kA2]);
    const FrameView b2 = s.m_F2 != 0.0f ? View(s.m_pKeys[KWPoseSample::kB2], s.m_pAnims[KWPoseSample::kB2]) : a2;
    const int n = a1.bones < m_BoneCount ? a1.bones : m_BoneCount;
    const float keep = 1.0f - s.m_Weight;
    // Rotations four bones at a time where anim 2 has them all; the loop below does the
    // rest (and everything when the vector form is off: it is the reference).
    int vectorEnd = 0;
#if defined(__SSE2__)
    if (s_VectorSampling && UnitFraction(s.m_F1) && UnitFraction(s.m_F2) && UnitFraction(s.m_CrossFade) &&
        UnitFraction(keep)) {
        // Both animations must have all four bones: with n = 10 and 7 bones in the second, only
        // bones 0 to 3 go through here and the scalar loop does 4 to 9.
        const int limit = n < a2.bones ? n : a2.bones;
        for (; vectorEnd + 4 <= limit; vectorEnd += 4) {
            const int i = vectorEnd;
            KWQuat4 q1 = KWQuat4::Load(a1.rotations + i, sizeof(KWQuat));
            if (s.m_F1 != 0.0f) q1 = KWQuat4::Slerp(q1, KWQuat4::Load(b1.rotations + i, sizeof(KWQuat)), s.m_F1);
            KWQuat4 q2 = KWQuat4::Load(a2.rotations + i, sizeof(KWQuat));
            if (s.m_F2 != 0.0f) q2 = KWQuat4::Slerp(q2, KWQuat4::Load(b2.rotations + i, sizeof(KWQuat)), s.m_F2);
            KWQuat4 q = KWQuat4::Slerp(q1, q2, s.m_CrossFade);
            KWQuat* out = &pose->m_pBonePoses[i].m_Rotation;
            if (keep != 0.0f) q = KWQuat4::Slerp(q, KWQuat4::Load(out, sizeof(KWBonePose)), keep);
            KWQuat4::Select(q, KWQuat4::Identity(), OutsideMask(mask, i)).Store(out, sizeof(KWBonePose));
        }
    }
#endif
    int k1 = 0, k2 = 0;
    for (int i = 0; i < n; ++i) {
        KWBonePose& out = pose->m_pBonePoses[i];
        const bool in = mask.Test(i);
        // Anim 2 may have fewer bones: a bone it lacks is its identity and bind pose.
        const bool has2 = i < a2.bones;
        if (i < vectorEnd) {
            // Rotation written above.
        } else if (!in) {
            out.m_Rotation = KWQuat::Identity();
        } else {
            KWQuat q1 = a1.rotations[i];
            if (s.m_F1 != 0.0f) q1 = KWQuat::Slerp(q1, b1.rotations[i], s.m_F1);
            KWQuat q2 = KWQuat::Identity();
            if (has2) {
                q2 = a2.rotations[i];
                if (s.m_F2 != 0.0f) q2 = KWQuat::Slerp(q2, b2.rotations[i], s.m_F2);
            }
            KWQuat q = KWQuat::Slerp(q1, q2, s.m_CrossFade);
            if (keep != 0.0f) q = KWQuat::Slerp(q, out.m_Rotation, keep);
            out.m_Rotation = q;
        }
        const bool t1 = a1.translationSet->Test(i), t2 = has2 && a2.translationSet->Test(i);
        const int slot1 = t1 ? k1++ : -1, slot2 = t2 ? k2++ : -1;
        const KWVector bind = BindOf(animSkin, i);
        KWVector t = bind;
        if (t1 || t2) {
            // An animation that does not move the bone takes part with the bind offset. With a
            // bind y of 1, a second animation at 2 and m_CrossFade at 0.25, y becomes 1.25.
            KWVector v1 = bind, v2 = bind;
            if (t1 && in) {
                v1 = a1.translations[slot1];
                if (s.m_F1 != 0.0f) v1 = Lerp(v1, b1.translations[slot1], s.m_F1);
            }
            if (t2 && in) {
                v2 = a2.translations[slot2];
                if (s.m_F2 != 0.0f) v2 = Lerp(v2, b2.translations[slot2], s.m_F2);
            }
            t = Lerp(v1, v2, s.m_CrossFade);
        }
        if (keep != 0.0f) t = Lerp(t, out.m_Translation, keep);
        out.m_Translation = t;
    }
    for (int w = 0; w < 4; ++w) g_PoseBonesWritten.m_Words[w] |= mask.m_Words[w];
    SampleTwoChannels(pose, s);
    return true;
}

// Channels are sampled by group, and a group counts only if every anim that is read has it.
// Channels of a missing group keep their value in the pose and get no bit in
// g_PoseChannelsWritten.
void KWItemRender_SkinAnim::SampleChannels(KWPoseSet* pose, const KWPoseSample& s, const KWGeoAnimSkin* skin)
{
    if (!skin) skin = SkinData();
    if (!skin || !skin->m_ChannelCount || !pose->m_pChannels) return;
    const bool two = s.m_F1 > 0.0f;
    const FrameView a = View(s.m_pChannelKeys[KWPoseSample::kA1], s.m_pChannelAnims[KWPoseSample::kA1]);
    const FrameView b = two ? View(s.m_pChannelKeys[KWPoseSample::kB1], s.m_pChannelAnims[KWPoseSample::kB1]) : a;
    uint32_t groups = s.m_pChannelAnims[KWPoseSample::kA1]->m_ChannelGroups;
    if (two) groups &= s.m_pChannelAnims[KWPoseSample::kB1]->m_ChannelGroups;
    // A group reaching past the records' float channels counts as missing.
    const uint32_t available = two && b.channelCount < a.channelCount ? b.channelCount : a.channelCount;
    const float keep = 1.0f - s.m_Weight;
    uint32_t e = 0;
    for (uint32_t g = 0; g < skin->m_ChannelGroupCount; ++g) {
        const uint32_t n = skin->GroupChannels(g);
        // The bit test stops at 32 groups, since shifting a 32-bit value by 32 or more is
        // undefined in C++. With groups of 4, 2 and 3 channels, the third starts at e = 6; it
        // needs 9 channels, so with 8 available it is left out.
        if (g < 32 && (groups >> g & 1u) && e + n <= available) {
            for (uint32_t c = e; c < e + n; ++c) {
                g_PoseChannelsWritten.Set(int(c));
                float v = a.channels[c];
                if (s.m_F1 != 0.0f) v += (b.channels[c] - v) * s.m_F1;
                if (keep != 0.0f) v += (pose->m_pChannels[c] - v) * keep;
                pose->m_pChannels[c] = v;
            }
        }
        // A group that was left out still moves e, or the later groups would read the wrong
        // channels.
        e += n;
    }
}

void KWItemRender_SkinAnim::SampleTwoChannels(KWPoseSet* pose, const KWPoseSample& s)
{
    const KWGeoAnimSkin* skin = SkinData();
    if (!skin || !skin->m_ChannelCount || !pose->m_pChannels) return;
    const bool two1 = s.m_F1 > 0.0f, two2 = s.m_F2 > 0.0f;
    const FrameView a1 = View(s.m_pChannelKeys[KWPoseSample::kA1], s.m_pChannelAnims[KWPoseSample::kA1]);
    const FrameView b1 = two1 ? View(s.m_pChannelKeys[KWPoseSample::kB1], s.m_pChannelAnims[KWPoseSample::kB1]) : a1;
    const FrameView a2 = View(s.m_pChannelKeys[KWPoseSample::kA2], s.m_pChannelAnims[KWPoseSample::kA2]);
    const FrameView b2 = two2 ? View(s.m_pChannelKeys[KWPoseSample::kB2], s.m_pChannelAnims[KWPoseSample::kB2]) : a2;
    // The group has to be in each of the two to four anims that are read here.
    uint32_t groups = s.m_pChannelAnims[KWPoseSample::kA1]->m_ChannelGroups & s.m_pChannelAnims[KWPoseSample::kA2]->m_ChannelGroups;
    if (two1) groups &= s.m_pChannelAnims[KWPoseSample::kB1]->m_ChannelGroups;
    if (two2) groups &= s.m_pChannelAnims[KWPoseSample::kB2]->m_ChannelGroups;
    uint32_t available = a1.channelCount;
    for (const FrameView* v : {&b1, &a2, &b2})
        if (v->channelCount < available) available = v->channelCount;
    const float keep = 1.0f - s.m_Weight;
    uint32_t e = 0;
    for (uint32_t g = 0; g < skin->m_ChannelGroupCount; ++g) {
        const uint32_t n = skin->GroupChannels(g);
        if (g < 32 && (groups >> g & 1u) && e + n <= available) {
            for (uint32_t c = e; c < e + n; ++c) {
                g_PoseChannelsWritten.Set(int(c));
                float v = a1.channels[c];
                if (s.m_F1 != 0.0f) v += (b1.channels[c] - v) * s.m_F1;
                if (s.m_CrossFade != 0.0f) {
                    float v2 = a2.channels[c];
                    if (s.m_F2 != 0.0f) v2 += (b2.channels[c] - v2) * s.m_F2;
                    // With 1 from the first animation, 3 from the second and m_CrossFade at 0.25,
                    // v is 1.5; at weight 0.5 an old value of 0.5 then brings it to 1.0.
                    v += (v2 - v) * s.m_CrossFade;
                }
                if (keep != 0.0f) v += (pose->m_pChannels[c] - v) * keep;
                pose->m_pChannels[c] = v;
            }
        }
        e += n;
    }
}

// Scales the first 64 channels at most: of 80 channels, 64 to 79 stay as they are.
void KWItemRender_SkinAnim::ScaleChannels(KWPoseSet* pose, float factor) const
{
    const KWGeoAnimSkin* skin = SkinData();
    if (!skin || !pose->m_pChannels) return;
    const uint32_t n = skin->m_ChannelCount < 64 ? skin->m_ChannelCount : 64;
    for (uint32_t c = 0; c < n; ++c) pose->m_pChannels[c] *= factor;
}
