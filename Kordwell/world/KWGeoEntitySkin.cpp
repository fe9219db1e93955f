// The mesh side of skinning: the per-vertex bone weight streams, the bone palette
// (14 bones of 3 vertex-shader registers from c51), the morph streams, and the
// software path that skins and morphs vertices into the draw instance's copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kordwell/anim/KWGeoAnimSkin.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWSkinDrawContext.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCEntityCache.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

// Skins and morphs mesh vertices in one of two ways, by vertex shader or on the CPU. For the
// shader, CreateSkinStreams copies the model's weights into device buffers once, and
// BindDeformStreams then sets streams, weights and bone registers for a draw; with no skin streams
// yet, that step binds nothing for a skinned mesh. On the CPU, SkinVerticesCpu fills this palette,
// takes morphed or plain vertices and writes the result into the instance's copy. Both ways find
// their renderer and part through a KWSkinDrawContext and build bone matrices with the same
// helpers, so they agree on remapping and pivots. The palette and the morph scratch are shared by
// all entities and hold only the latest call's data.
KWMatrix g_BonePalette[128];

namespace {

// Weights at or below this count as off, both when picking streams and in the additive CPU blend,
// so a target that contributes nothing costs no stream and no vertex loop.
constexpr float kMorphThreshold = 1e-7f;
// Eight weights fill exactly the two four-float registers c32 and c36, and eight streams from 3
// upwards end at 10, just below the skin stream at 11.
constexpr uint32_t kMaxMorphStreams = 8;
constexpr uint32_t kFirstMorphStream = 3, kLastMorphStream = 7, kSkinStream = 11;
constexpr uint32_t kWeightBytes = sizeof(KWSkinWeight);
// The palette takes 14 * 3 = 42 registers, c51 to c92. The vertex scale at c50 sits directly below
// it, so moving either constant needs a check for overlap.
constexpr uint32_t kRegWeightsA = 32, kRegWeightsB = 36, kRegVertexScale = 50, kRegPalette = 51;
// A bone list names at most this many bones: the palette has 14 slots of 3 registers.
constexpr int32_t kPaletteBones = 14;

// The morphed vertices of the software path, reused from call to call.
struct MorphScratch {
    struct Vertex {
        uint8_t bytes[KWGeoEntity::kVertexSize];
    };
    GrowableArray<Vertex> m_Vertices{0, 64};
};
MorphScratch s_Morph KW_STATIC_ORDER(KW_PRIO_ENGINE_LATE);

// A given record is asked for its own context only; the global one is used just for a null record
// and is no fallback for a record without a context. Callers may use the renderer and part of a
// non-null result without checking them.
const KWSkinDrawContext* SkinContext(const KWDrawRecord* r)
{
    const KWSkinDrawContext* c = r ? r->m_pSkinContext : g_CurrentSkinContext;
    return c && c->m_pRenderer && c->m_pPart ? c : nullptr;
}

// The palette index of a weight slot byte: the slots are the register offsets 0, 3,
// ..., 39 of bones 0 to 13; any other byte names no bone (-1).
int SlotBone(uint8_t slot) { return slot % 3 == 0 && slot <= 39 ? slot / 3 : -1; }

// Clamped at both ends: a negative count gives 0, and a count above 14 is cut so that neither the
// register upload nor the slot lookup runs past the palette.
int32_t PaletteCount(const KWSkinBoneList* list)
{
    return list ? std::min(std::max(list->m_Count, 0), kPaletteBones) : 0;
}

// The skeleton bone of bone-list entry i (through the remap table), or -1 when the
// skeleton has no such bone.
int SkeletonBone(const KWItemRender_SkinAnim* renderer, const uint8_t* remap, const KWGeoAnimSkin* skin, int model)
{
    // The remap table is read before any range check, so it must have an entry for every bone a
    // bone list can name.
    const int k = remap ? remap[model] : model;
    // The result indexes both the renderer's matrices and the skin's pivots, so the smaller of the
    // two bone counts is the limit.
    const int limit = std::min(renderer->BoneCount(), int(skin->m_BoneCount));
    return k < limit && renderer->m_pMatrices ? k : -1;
}

KWMatrix PaletteEntry(const KWItemRender_SkinAnim* renderer, const uint8_t* remap, const KWGeoAnimSkin* skin,
                      int model)
{
    const int k = SkeletonBone(renderer, remap, skin, model);
    // A missing bone gives the identity, so vertices weighted to it stay at their model position
    // instead of collapsing or reading past the matrices.
    if (k < 0) return KWMatrix::Identity();
    return SkinPaletteMatrix(renderer->m_pMatrices[k], skin->Pivots()[k]);
}

// The float channel c of the renderer; 0 past its channels.
float Channel(const KWItemRender_SkinAnim* renderer, uint32_t c)
{
    return c < uint32_t(renderer->m_ChannelCount) && renderer->m_pChannels ? renderer->m_pChannels[c] : 0.0f;
}

// The bone list of the entity under a context: the one of its leaf index.
const KWSkinBoneList* EntityBoneList(const KWGeoEntity* e, const KWSkinDrawContext& c)
{
    if (e->m_Entity.m_LeafIndex >= c.m_pPart->m_PartCount) return nullptr;
    return c.m_pPart->BoneList(e->m_Entity.m_LeafIndex);
}

// Target t of the morph positions block (16 bytes a vertex), or null.
const float* MorphTarget(KWGeoEntity* e, uint32_t t)
{
    if (t >= e->m_MorphCount) return nullptr;
    const auto* block = static_cast<const uint8_t*>(e->FindBlock(KWGeoEntity::kBlockMorphTargets));
    if (!block) return nullptr;
    int32_t rel;
    std::memcpy(&rel, block + 4 * size_t(t), 4);
    return rel ? SelfRelative<const float>(block + 4 * size_t(t), rel) : nullptr;
}

// The count is in registers of four floats, so data must hold 4 * count values. Without a device
// the call does nothing.
void Upload(uint32_t reg, const float* data, uint32_t count)
{
    if (g_Device) CheckResult(g_Device->SetVertexShaderConstantF(reg, data, count));
}

// The morph targets of the part's set with a buffer and a channel weight above the
// threshold, smallest weight first.
struct MorphPick {
    float weight;
    uint32_t target;
};
uint32_t PickMorphTargets(const KWGeoEntityRenderData* data, const KWSkinMorphSet* set,
                          const KWItemRender_SkinAnim* renderer, MorphPick* out, uint32_t capacity)
{
    // Deformer sets are kept in the same buffer array as morph targets, so an entity with
    // deformers must not have them picked here as weighted targets.
    if (!set || !data->m_pMorphBuffers || data->m_DeformerCount) return 0;
    uint32_t n = 0;
    // The target number indexes both the set's channels and the entity's buffers, hence both
    // limits. Capacity cuts the search in target order, before sorting; a capacity of 1 is enough
    // to learn whether any target is active.
    for (uint32_t t = 0; t < set->m_TargetCount && t < data->m_MorphCount && n < capacity; ++t) {
        if (!data->m_pMorphBuffers[t]) continue;
        const float w = Channel(renderer, uint32_t(set->m_FirstChannel) + t);
        if (w > kMorphThreshold) out[n++] = {w, t};
    }
    // Weights 0.5, 0 and 0.2 for targets 0, 1 and 2 give the picks (0.2, 2) and (0.5, 0). The
    // stable sort keeps equal weights in target order, so the stream assignment does not vary
    // between draws.
    std::stable_sort(out, out + n, [](const MorphPick& a, const MorphPick& b) { return a.weight < b.weight; });
    return n;
}

// The morph set of the context's part (read from the skeleton's skin), or null.
const KWSkinMorphSet* PartMorphSet(const KWSkinDrawContext& c)
{
    const KWGeoAnimSkin* skin = c.m_pRenderer->SkinData();
    return skin ? skin->MorphSet(c.m_pPart->m_MorphSet) : nullptr;
}

}  // namespace

// Moves the pivot into the translation, so for a pivot with w = 0 a vertex v becomes (v - pivot) *
// rotation + translation. With no rotation, pivot x 1 and translation x 5, the new translation is
// 4, and a vertex at x 1 lands on 5, the bone's position.
KWMatrix SkinPaletteMatrix(const KWMatrix& m, const KWVector& pivot)
{
    KWMatrix out = m;
    for (int c = 0; c < 3; ++c) {
        const float p = pivot.x * m.m[0][c] + pivot.y * m.m[1][c] + pivot.z * m.m[2][c] + pivot.w * m.m[3][c];
        out.m[3][c] = m.m[3][c] - p;
    }
    return out;
}

const uint8_t* CurrentSkinBoneRemap()
{
    const KWSkinDrawContext* c = SkinContext(nullptr);
    return c ? c->m_pRenderer->GetCurrentSkinData() : nullptr;
}

// The two buffer modes fill different fields, so either one counts. CreateSkinStreams relies on
// this to avoid building the streams twice.
bool KWGeoEntity::HasSkinStreams() const
{
    const KWGeoEntityRenderData* data = RenderData();
    return data && (data->m_pSkinBuffers || data->m_pSharedSkin);
}

void KWGeoEntity::CreateSkinStreams(PCEntityCache* instance, KWGeoFileHeader*)
{
    KWGeoEntityRenderData* data = RenderData();
    const KWSkinDrawContext* c = SkinContext(nullptr);
    // The streams are built from the current global context, not from a draw record, so that
    // context must be set before this call.
    if (!instance || !(instance->Flags() & PCEntityCache::kSkinned) || !data || HasSkinStreams() || !c || !g_Device)
        return;
    KWItemRender_SkinAnim* renderer = c->m_pRenderer;
    const KWGeoAnimSkin* model = renderer->BoundModel();
    KWGeoFileHeader* header = renderer->BoundModelImage();
    const KWSkinLodSlot* slot = renderer->m_pCurrentRecord;
    if (!model || !header || !slot) return;
    // One stream slot per sub-entity of the model, by running number, so that a
    // context's entity number always names its own weights (a sub-entity without
    // vertices or with bad skin data keeps an empty slot).
    struct Sub {
        const KWSkinWeight* weights;
        uint32_t vertices;
    };
    GrowableArray<Sub> subs(0, 16);
    for (uint32_t i = 0; i < model->EntityRecordCount(); ++i) {
        const KWSkinModelRecord* r = model->ModelRecord(i);
        KWGeoBaseEntity* entity = KWGeoAnimSkin::ModelEntity(header, *r);
        const uint32_t leaves = KWGeoAnimSkin::LeafCount(entity);
        // The loop runs over all leaves, not just the skinned parts, because a skipped leaf would
        // shift the running number of every sub-entity after it.
        for (uint32_t j = 0; j < leaves; ++j) {
            Sub s{nullptr, 0};
            KWGeoBaseEntity* part = j < r->m_PartCount ? KWGeoAnimSkin::ModelPart(entity, j) : nullptr;
            // The class test must come before the cast below, since a leaf may be another kind of
            // entity. A record marked bad keeps empty slots for all its leaves.
            if (part && part->IsKindOf(&KWGeoEntity::s_Class) && !slot->m_BadParts.Test(int(i))) {
                auto* mesh = reinterpret_cast<KWGeoEntity*>(part);
                const KWSkinBoneList* list =
                    mesh->m_Entity.m_LeafIndex < r->m_PartCount ? r->BoneList(mesh->m_Entity.m_LeafIndex) : nullptr;
                if (list && mesh->m_VertexCount) s = {list->Weights(), mesh->m_VertexCount};
            }
            // If the list cannot grow, nothing is built: a shortened list would leave later entity
            // numbers without their own weights.
            if (subs.Add(s) < 0) return;
        }
    }
    const uint32_t count = uint32_t(subs.GetCount());
    if (!count) return;
    const bool pooled = g_Display && g_Display->GetStaticVertexPool();
    if (pooled) {
        uint64_t total = 0;
        // Summed in 64 bits so that large vertex counts cannot wrap before the limit is tested;
        // the offsets below are 32-bit and depend on that limit.
        for (const Sub& s : subs) total += uint64_t(s.vertices) * kWeightBytes;
        if (!total || total > 0x7FFFFFFFu) return;
        data->m_pSkinOffsets = static_cast<uint32_t*>(MemAlloc(size_t(count) * 4));
        if (!data->m_pSkinOffsets) return;
        CheckResult(g_Device->CreateVertexBuffer(uint32_t(total), PCDev::USAGE_WRITEONLY, &data->m_pSharedSkin));
        void* out = nullptr;
        if (!data->m_pSharedSkin ||
            g_Device->LockVertexBuffer(data->m_pSharedSkin, 0, 0, &out, 0) != PCDev::kOk || !out) {
            // Undoes both the buffer and the offset table, so HasSkinStreams stays false and a
            // later call can try again.
            if (data->m_pSharedSkin) g_Device->ReleaseVertexBuffer(data->m_pSharedSkin);
            data->m_pSharedSkin = nullptr;
            MemFree(data->m_pSkinOffsets);
            data->m_pSkinOffsets = nullptr;
            return;
        }
        uint32_t offset = 0;
        for (uint32_t n = 0; n < count; ++n) {
            // Offsets are running byte sums. Sub-entities of 100, 0 and 50 vertices start at 0,
            // 100 and 100 times the weight size; the empty one shares its offset with the next and
            // copies nothing.
            data->m_pSkinOffsets[n] = offset;
            const Sub& s = subs[int(n)];
            std::memcpy(static_cast<uint8_t*>(out) + offset, s.weights, size_t(s.vertices) * kWeightBytes);
            offset += s.vertices * kWeightBytes;
        }
        CheckResult(g_Device->UnlockVertexBuffer(data->m_pSharedSkin));
        // Set last, because BindSkinCommon takes a count of 0 as nothing to bind.
        data->m_SkinCount = count;
        return;
    }
    data->m_pSkinBuffers = static_cast<PCDeviceVertexBuffer**>(MemAlloc(size_t(count) * sizeof(PCDeviceVertexBuffer*)));
    if (!data->m_pSkinBuffers) return;
    // Cleared first, so that a sub-entity that is empty or whose buffer fails below keeps a null
    // entry rather than a stray pointer.
    std::memset(static_cast<void*>(data->m_pSkinBuffers), 0, size_t(count) * sizeof(PCDeviceVertexBuffer*));
    data->m_SkinCount = count;
    for (uint32_t n = 0; n < count; ++n) {
        const Sub& s = subs[int(n)];
        if (!s.vertices) continue;
        const uint32_t bytes = s.vertices * kWeightBytes;
        PCDeviceVertexBuffer* b = nullptr;
        CheckResult(g_Device->CreateVertexBuffer(bytes, PCDev::USAGE_WRITEONLY, &b));
        void* out = nullptr;
        if (!b || g_Device->LockVertexBuffer(b, 0, 0, &out, 0) != PCDev::kOk || !out) {
            if (b) g_Device->ReleaseVertexBuffer(b);
            continue;
        }
        std::memcpy(out, s.weights, bytes);
        CheckResult(g_Device->UnlockVertexBuffer(b));
        data->m_pSkinBuffers[n] = b;
    }
}

// Chooses between skinning and deformer blending for one draw. A record with a skin context never
// reaches the deformer part, even when its skin binding finds nothing to bind.
void KWGeoEntity::BindDeformStreams(KWDrawRecord* r)
{
    static const float kOne[4] = {1.0f, 1.0f, 1.0f, 1.0f}, kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Uploaded before any early return, so a zero scale left by an earlier deformer draw cannot
    // wipe out the base position of this one.
    Upload(kRegVertexScale, kOne, 1);
    PCEntityCache* instance = r->m_pInstance;
    // An instance whose copy is in use has had its vertices worked out on the CPU, so deforming
    // them again in the shader would apply the motion twice.
    if ((instance && (instance->Flags() & PCEntityCache::kCopyInUse)) || (Flags() & kFlagNoSkinning)) return;
    if (SkinContext(r)) {
        if (g_Display && g_Display->GetStaticVertexPool())
            BindSkinStreamsPooled(r);
        else
            BindSkinStreams(r);
        return;
    }
    const KWGeoEntityRenderData* data = RenderData();
    const uint32_t sets = data ? data->m_DeformerCount : 0;
    if (!sets || !data->m_pMorphBuffers) return;
    // Targets from the render state are clamped into the sets (negatives too).
    const int32_t last = int32_t(sets) - 1;
    // The key is read as a signed 16-bit value before clamping: 0xFFFF becomes -1 and then set 0,
    // where an unsigned reading would pick the last set.
    const int32_t a = std::clamp(int32_t(int16_t(r->m_State.keyB[0])), 0, last);
    const int32_t b = std::clamp(int32_t(int16_t(r->m_State.keyB[1])), 0, last);
    // The blend is in 1/256 steps: blendB 64 gives w = 0.25, so the first set weighs 0.75 and the
    // second 0.25.
    const float w = float(r->m_State.blendB) / 256.0f;
    SetStream(3, data->m_pMorphBuffers[a], 16, 0);
    SetStream(4, data->m_pMorphBuffers[b], 16, 0);
    const float weights[4] = {1.0f - w, w, 0.0f, 0.0f};
    Upload(kRegWeightsA, weights, 1);
    Upload(kRegWeightsB, kZero, 1);
    // The two targets replace the base position.
    Upload(kRegVertexScale, kZero, 1);
    // Only streams 3 and 4 are used here, so streams left from an earlier morph draw are cleared.
    for (uint32_t s = 5; s <= kLastMorphStream; ++s) ClearStream(s);
}

namespace {

// The steps both skin variants share: morph streams, the skin feature, the palette.
// Returns the sub-entity whose skin stream is to be bound, or -1.
int32_t BindSkinCommon(KWGeoEntity* e, KWDrawRecord* r)
{
    // The context is dereferenced unchecked. BindDeformStreams tests it first, and any other
    // caller of the two bind methods must do the same.
    const KWSkinDrawContext& c = *SkinContext(r);
    const KWGeoAnimSkin* skin = c.m_pRenderer->SkinData();
    const KWGeoEntityRenderData* data = e->RenderData();
    // Leaves before touching any stream or shader feature, so a mesh without skin data is not
    // drawn with half of the skinning state.
    if (!skin || !data || !e->HasSkinStreams() || !data->m_SkinCount) return -1;
    MorphPick picks[64];
    const uint32_t found = PickMorphTargets(data, PartMorphSet(c), c.m_pRenderer, picks, 64);
    const uint32_t bound = std::min(found, kMaxMorphStreams);
    if (bound) {
        // Zero-filled because both registers are uploaded whole; unused places must weigh nothing.
        float weights[8] = {};
        for (uint32_t i = 0; i < bound; ++i) {
            SetStream(kFirstMorphStream + i, data->m_pMorphBuffers[picks[i].target], 16, 0);
            weights[i] = picks[i].weight;
        }
        Upload(kRegWeightsA, weights, 1);
        Upload(kRegWeightsB, weights + 4, 1);
        // Feature bit 1 stands for morphing and bit 2 for skinning, the same values
        // SkinShaderFeatures reports. The two must change together.
        AddShaderFeatures(1);
    }
    for (uint32_t s = kFirstMorphStream + bound; s <= kLastMorphStream; ++s) ClearStream(s);
    AddShaderFeatures(2);
    const KWSkinBoneList* list = EntityBoneList(e, c);
    const int32_t bones = PaletteCount(list);
    for (int32_t i = 0; i < bones; ++i) {
        const KWMatrix m = PaletteEntry(c.m_pRenderer, r->m_pBoneRemap, skin, list->Bones()[i]);
        // The matrix is transposed on upload: each register holds one matrix column, with the
        // translation in its fourth float, so a dot product with (x, y, z, 1) gives one output
        // coordinate. Bone 2 goes to c57 to c59.
        float rows[3][4];
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col) rows[row][col] = m.m[col][row];
        Upload(kRegPalette + uint32_t(3 * i), &rows[0][0], 3);
    }
    // The entity number is clamped to the last slot, so the index is valid for both the buffer
    // array and the offset table.
    return int32_t(std::min(c.m_Entity, data->m_SkinCount - 1));
}

}  // namespace

void KWGeoEntity::BindSkinStreams(KWDrawRecord* r)
{
    const int32_t n = BindSkinCommon(this, r);
    const KWGeoEntityRenderData* data = RenderData();
    if (n < 0 || !data->m_pSkinBuffers) return;
    SetStream(kSkinStream, data->m_pSkinBuffers[n], kWeightBytes, 0);
}

void KWGeoEntity::BindSkinStreamsPooled(KWDrawRecord* r)
{
    const int32_t n = BindSkinCommon(this, r);
    const KWGeoEntityRenderData* data = RenderData();
    if (n < 0 || !data->m_pSharedSkin || !data->m_pSkinOffsets) return;
    SetStream(kSkinStream, data->m_pSharedSkin, kWeightBytes, data->m_pSkinOffsets[n]);
}

// Returns -1 without a skin context, 0 when there is one but the mesh cannot be skinned by the
// shader, 2 for skinning and 3 for skinning with at least one active morph target.
int32_t KWGeoEntity::SkinShaderFeatures()
{
    const KWSkinDrawContext* c = SkinContext(nullptr);
    if (!c) return -1;
    if (!HasSkinStreams()) return 0;
    const KWGeoAnimSkin* skin = c->m_pRenderer->SkinData();
    const KWSkinBoneList* list = EntityBoneList(this, *c);
    if (!skin || !skin->m_BoneCount || PaletteCount(list) == 0) return 0;
    int32_t features = 2;
    MorphPick picks[1];
    if (PickMorphTargets(RenderData(), PartMorphSet(*c), c->m_pRenderer, picks, 1)) features |= 1;
    return features;
}

// Returns a pointer into the shared scratch, good only until the next call, which may overwrite or
// move it. Only positions are blended; normals and the rest of each vertex stay as in the source.
const uint8_t* KWGeoEntity::BlendMorphTargetsCpu(const KWSkinMorphSet* set, KWItemRender_SkinAnim* renderer,
                                                  PCEntityCache* instance)
{
    if (instance) {
        // This flag makes BindDeformStreams skip shader skinning for the instance, and the frame
        // number records when the copy was last used.
        instance->Flags() |= PCEntityCache::kCopyInUse;
        instance->CopyFrame() = uint32_t(g_Timer.m_FrameCount);
    }
    GrowableArray<MorphScratch::Vertex>& scratch = s_Morph.m_Vertices;
    scratch.SetCount(int(m_VertexCount));
    // A scratch that could not grow is reported as null, since the copy below would otherwise run
    // past its end.
    if (scratch.GetCount() != int(m_VertexCount)) return nullptr;
    auto* out = reinterpret_cast<uint8_t*>(scratch.GetData());
    const uint8_t* source = Vertices();
    if (!source || !m_VertexCount) return out;
    // Every mode starts from the entity's vertices (an unknown mode keeps them), so the
    // scratch never hands out what an earlier entity left in it.
    std::memcpy(out, source, size_t(m_VertexCount) * kVertexSize);
    if (!set) return out;
    auto position = [&](uint32_t v) { return reinterpret_cast<float*>(out + size_t(v) * kVertexSize); };
    // In this mode targets hold offsets, not positions: a base x of 1 with a target x of 2 at
    // weight 0.25 gives 1.5. Contributions of several targets add up.
    if (set->m_Mode == KWSkinMorphSet::kAdditive) {
        for (uint32_t t = 0; t < set->m_TargetCount; ++t) {
            const float w = Channel(renderer, uint32_t(set->m_FirstChannel) + t);
            const float* target = w > kMorphThreshold ? MorphTarget(this, t) : nullptr;
            if (!target) continue;
            for (uint32_t v = 0; v < m_VertexCount; ++v)
                for (int k = 0; k < 3; ++k) position(v)[k] += w * target[4 * size_t(v) + k];
        }
    } else if (set->m_Mode == KWSkinMorphSet::kSequence) {
        // The first entry is the length and the target numbers follow it, hence the 1 added to
        // each index below.
        const uint16_t* seq = set->Sequence();
        const int32_t count = seq ? seq[0] : 0;
        // Sequence mode reads channel 0 as a play position, not as a weight, and does not use the
        // set's first channel.
        const float f = Channel(renderer, 0);
        const int32_t whole = int32_t(f);
        const int32_t i0 = std::clamp(whole, 0, count - 1), i1 = std::clamp(whole + 1, 0, count - 1);
        const float* a = count > 0 ? MorphTarget(this, seq[1 + i0]) : nullptr;
        const float* b = count > 0 ? MorphTarget(this, seq[1 + i1]) : nullptr;
        // An empty sequence or one naming a missing target leaves the vertices as they are.
        if (!a || !b) return out;
        // With four entries, position 1.25 blends entries 1 and 2 as 75% and 25%. At 3.5 both
        // indices clamp to 3, so the last pose holds. These targets replace the position instead
        // of adding to it.
        const float u = std::fmod(f, 1.0f);
        for (uint32_t v = 0; v < m_VertexCount; ++v)
            for (int k = 0; k < 3; ++k) {
                const float pa = a[4 * size_t(v) + k], pb = b[4 * size_t(v) + k];
                position(v)[k] = pa + (pb - pa) * u;
            }
    }
    return out;
}

// Does the shader's work on the CPU. All checks come before the vertex buffer is lent, and no
// return lies between lending and giving back, so the two calls stay paired; keep it so when
// adding exits.
void KWGeoEntity::SkinVerticesCpu(const KWSkinDrawContext& c, PCEntityCache* instance)
{
    KWItemRender_SkinAnim* renderer = c.m_pRenderer;
    const KWGeoAnimSkin* skin = renderer->SkinData();
    const KWSkinBoneList* list = EntityBoneList(this, c);
    if (!skin || !list || !list->Weights() || !m_VertexCount) return;
    const KWSkinMorphSet* set = PartMorphSet(c);
    const uint8_t* source = set ? BlendMorphTargetsCpu(set, renderer, instance) : Vertices();
    if (!source) return;
    uint8_t* dest = LendVertexBuffer(instance);
    if (!dest) return;
    const uint8_t* remap = renderer->GetCurrentSkinData();
    const int32_t bones = PaletteCount(list);
    // Only the entries of this bone list are refreshed. Later ones may belong to another entity,
    // which is why the loops below reject any bone at or past the count.
    for (int32_t i = 0; i < bones; ++i) g_BonePalette[i] = PaletteEntry(renderer, remap, skin, list->Bones()[i]);
    const KWSkinWeight* weights = list->Weights();
    for (uint32_t v = 0; v < m_VertexCount; ++v) {
        const auto* in = reinterpret_cast<const float*>(source + size_t(v) * kVertexSize);
        auto* out = reinterpret_cast<float*>(dest + size_t(v) * kVertexSize);
        const KWSkinWeight& w = weights[v];
        float p[3] = {0.0f, 0.0f, 0.0f};
        for (int s = 0; s < 4; ++s) {
            const int bone = SlotBone(w.m_Slots[s]);
            // Skipped slots are not made up for by scaling the others, so the usable weights must
            // sum to 1 or the vertex is pulled towards the origin.
            if (w.m_Weights[s] == 0.0f || bone < 0 || bone >= bones) continue;
            const KWMatrix& m = g_BonePalette[bone];
            for (int k = 0; k < 3; ++k)
                p[k] += w.m_Weights[s] * (in[0] * m.m[0][k] + in[1] * m.m[1][k] + in[2] * m.m[2][k] + m.m[3][k]);
        }
        // The normal follows the first slot's bone alone, even if that slot's weight is 0. It is
        // rotated without translation and not rescaled; with no valid first bone it passes through
        // unchanged.
        const int first = SlotBone(w.m_Slots[0]);
        const KWMatrix& r = first >= 0 && first < bones ? g_BonePalette[first] : KWMatrix::Identity();
        float n[3];
        for (int k = 0; k < 3; ++k) n[k] = in[3] * r.m[0][k] + in[4] * r.m[1][k] + in[5] * r.m[2][k];
        // Position and normal are the first six floats of a vertex. Nothing else is written, so
        // the remaining bytes must already be right in the instance's copy.
        std::memcpy(out, p, sizeof p);
        std::memcpy(out + 3, n, sizeof n);
    }
    GiveBackVertexBuffer(instance);
}
