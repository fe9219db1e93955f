// The mesh entity's record executors: the draws the views' passes make of a queued
// KWDrawRecord on the vertex-shader and fixed-function paths, the shadow receivers'
// second stages and the two flat-colour reflection draws, with the steps they share.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWDynamicBufferRing.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/render/KWTextureSwapList.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFileHeader.h"

using namespace PCDev;

namespace {

// These are Direct3D 9's own numbers, handed unchanged to the device's state setters, so they
// can't be renumbered or reordered.
enum : uint32_t {
    kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6,
    kOpAdd = 1, kOpRevSubtract = 3,
    kCmpLessEqual = 4, kCmpGreater = 5, kCmpAlways = 8,
    kCullNone = 1, kCullCw = 2, kCullCcw = 3,
    kFillWireframe = 2, kFillSolid = 3,
    kAddressWrap = 1, kAddressClamp = 3,
    kTexCoordCameraNormal = 0x10000,
};

// Bits of KWRenderState::flags. The queueing code declares four of them again with the same values
// (0x2, 0x40, 0x2000, 0x4000), so a change here has to be made there too.
constexpr uint16_t kStateWireframe = 0x1, kStateTranslucent = 0x2, kStateColour = 0x4, kStateNoDepthWrite = 0x10,
                   kStateDepthAlways = 0x20, kStateLighting = 0x40, kStateDistortion = 0x2000,
                   kStateFacingRamp = 0x4000;
constexpr uint32_t kViewPrepares = 0x40000, kViewReflects = 0x80000;
// Added to the instance's feature index while a sphere-mapped texture is drawn, and removed again
// by masking with 0x7F. The bits that ComputeShaderFeatures sets itself (1, 4, 8, 16, 32 and 64)
// all lie below it.
constexpr uint32_t kFeatureSphereMap = 0x80;

void RS(uint32_t state, uint32_t value) { SetRenderStateCached(state, value); }
void TSS(uint32_t stage, uint32_t type, uint32_t value) { SetTextureStageStateCached(stage, type, value); }
void SS(uint32_t sampler, uint32_t type, uint32_t value) { SetSamplerStateCached(sampler, type, value); }

void Upload(uint32_t reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    CheckResult(g_Device->SetVertexShaderConstantF(reg, v, 1));
}

// Without a current view the result is 0, so every view-dependent branch in the draws is off.
uint32_t ViewFlags()
{
    const KWWnd* view = GetCurrentView();
    return view ? view->m_Flags : 0;
}

// Special records take their own shaders and constants: they skip the light upload, the feature
// shader and, on the shader path, fog.
bool Special(const KWRenderState& s) { return s.flags & (kStateDistortion | kStateFacingRamp); }

// The distance fade isn't counted here. SetGroupBlendStates turns blending on for a fading record,
// while its depth writing still follows the entity's and the state's flags.
bool Blended(const KWDrawRecord& r)
{
    return (r.m_pEntity->Flags() & KWGeoEntity::kFlagTranslucent) || (r.m_State.flags & kStateTranslucent);
}

// The device's fog comes from the fog state: a record with its own fog puts it there.
bool UseRecordFog(const KWDrawRecord& r)
{
    const bool on = r.m_Fog.m_On && !(r.m_pEntity->Flags() & KWGeoEntity::kFlagNoFog);
    // The global fog state is overwritten and not put back after the draw. It has to happen before
    // SetFogConstants or SetFixedFog is called. When the record has no fog, or the entity refuses
    // it, the global is left alone and only the false result tells the caller.
    if (on) g_FogState = {r.m_Fog.m_Colour, r.m_Fog.m_Start, r.m_Fog.m_End, r.m_Fog.m_FarAmount, r.m_Fog.m_NearAmount, 1};
    return on;
}

// Depth test and writing (steps shared by both paths).
void SetDepthStates(const KWDrawRecord& r, bool blended)
{
    // Only departures from the resting state are set, which is why each draw ends by putting back
    // blending off, depth writing on and the less-or-equal test.
    const uint32_t flags = r.m_pEntity->Flags();
    if (blended) RS(RS_ALPHABLENDENABLE, 1);
    if ((r.m_State.flags & kStateDepthAlways) || (flags & KWGeoEntity::kFlagDepthAlways)) RS(RS_ZFUNC, kCmpAlways);
    // Switching depth writing off wins over switching it on: a blended record doesn't write depth
    // even if its entity has kFlagDepthWriteOn. With no flag either way the current state stays.
    if ((flags & KWGeoEntity::kFlagDepthWriteOff) || (r.m_State.flags & kStateNoDepthWrite) || blended)
        RS(RS_ZWRITEENABLE, 0);
    else if (flags & KWGeoEntity::kFlagDepthWriteOn)
        RS(RS_ZWRITEENABLE, 1);
}

// A texture's sampling: clamped or wrapped per axis by its flags.
void SetAddressModes(uint32_t textureFlags)
{
    SS(0, SAMP_ADDRESSU, (textureFlags & KWTextureRecord::kClampU) ? kAddressClamp : kAddressWrap);
    SS(0, SAMP_ADDRESSV, (textureFlags & KWTextureRecord::kClampV) ? kAddressClamp : kAddressWrap);
}

// A missing texture or record counts as having no flags, so it samples wrapped, isn't
// sphere-mapped and doesn't receive shadows.
uint32_t TextureFlags(const KWTexture* t) { return t && t->m_pRecord ? t->m_pRecord->Flags() : 0; }

// The sphere map's matrix: view x world, columns 0 and 1 scaled by (0.5, -0.5, 0.5, 0)
// down the rows; a column is zeroed when its axis is switched off.
KWMatrix SphereMatrix(const KWDrawRecord& r, uint32_t textureFlags)
{
    KWMatrix m = r.m_View * r.m_World;
    static const float kScale[4] = {0.5f, -0.5f, 0.5f, 0.0f};
    // The factors run down the rows: a 0.8 in row 1, column 0 becomes -0.4. Row 3 has factor 0,
    // which drops the translation from both columns and leaves that row free for the scroll
    // offsets that the fixed-function path writes there.
    for (int row = 0; row < 4; ++row) {
        m.m[row][0] = (textureFlags & KWTextureRecord::kSphereMapB) ? 0.0f : m.m[row][0] * kScale[row];
        m.m[row][1] = (textureFlags & KWTextureRecord::kSphereMapC) ? 0.0f : m.m[row][1] * kScale[row];
    }
    return m;
}

// Both paths: the group's own culling, one strip draw, and culling back.
void DrawGroup(const KWDrawRecord& r, const KWGeoFaceGroup& g, uint32_t start)
{
    // Counter-clockwise culling is the resting state and is only put back if it was changed. The
    // mirror case comes second on purpose: a two-sided group in a mirrored record ends up with
    // clockwise culling, not with none.
    bool changed = false;
    if (g.m_Flags & KWGeoFaceGroup::kTwoSided) RS(RS_CULLMODE, kCullNone), changed = true;
    if (r.m_Mirror == 1) RS(RS_CULLMODE, kCullCw), changed = true;
    g_Display->CountDrawCall();
    CheckResult(g_Device->DrawIndexedPrimitive(PT_TRIANGLESTRIP, 0, 0, r.m_pEntity->VertexCount(), start,
                                               uint32_t(g.m_PrimitiveCount)));
    if (changed) RS(RS_CULLMODE, kCullCcw);
}

// The fade constants of a group: an exempt fade set draws without fading.
void UploadGroupFade(const KWDrawRecord& r, const KWGeoFaceGroup& g)
{
    // The exempt mask has eight bits, one for each fade set 0-7, and higher set numbers always
    // fade. With mask 0x05, sets 0 and 2 are exempt.
    const float f = (g.m_FadeSet < 8 && ((r.m_FadeExempt >> g.m_FadeSet) & 1)) ? 1.0f : 0.0f;
    const float k = g_ProjectionDepthScale;
    // As f is exactly 0 or 1, the sums pick one of two pairs without blending them: the record's
    // own end and scale, or -1000 times the depth scale with scale 1, the same pair FillDrawRecord
    // writes when the fade is off.
    Upload(33, 0.0f, 0.0f, f * (-1000.0f * k) + (1.0f - f) * r.m_FadeEnd, f + (1.0f - f) * r.m_FadeScale);
}

void UnbindStage1()
{
    CheckResult(g_Device->SetTexture(1, nullptr));
    TSS(1, TSS_COLOROP, TOP_DISABLE);
}

KWVector ToVector(const float v[4]) { return KWVector{v[0], v[1], v[2], v[3]}; }

// The lights' colours, scaled by the record's colour scale when it is on.
KWVector LightColour(const KWDrawRecord& r, const KWLight& l)
{
    KWVector c = ToVector(l.m_Colour);
    if (r.m_ColourScaleOn) {
        c.x *= r.m_ColourScale[0], c.y *= r.m_ColourScale[1];
        c.z *= r.m_ColourScale[2], c.w *= r.m_ColourScale[3];
    }
    return c;
}

// The instance texture table (block B): the swap list's identity, then one texture a
// texture-list entry.
struct InstanceTextureTable {
    // This is the swap-list address the entries were resolved with, 0 for no swap list.
    // BuildInstanceTextureTable compares it to tell whether they are still valid.
    uint32_t m_Identity;
    uint32_t m_Count;
    // The array is the start of a variable-length tail, so the table has to be allocated with
    // Bytes() and not by sizeof. Bytes() keeps room for one entry even when the count is 0.
    KWTexture* m_Entries[1];

    static size_t Bytes(uint32_t n) { return offsetof(InstanceTextureTable, m_Entries) + sizeof(KWTexture*) * (n ? n : 1); }
};

// Gives null without an image or a pool and for an index past the image's texture count, so
// callers need no range check of their own.
KWTexture* ImageTexture(const KWGeoFileHeader* image, uint32_t n)
{
    if (!image || !image->m_TexturePool || n >= image->m_TextureCount) return nullptr;
    return Platform::FromAddr32<KWTexturePool>(image->m_TexturePool)->Get(n);
}

}  // namespace

// ----- Shared steps -----

KWTexture* KWGeoEntity::MaterialTexture(const KWGeoFileHeader* image, PCEntityCache* instance, int32_t material)
{
    if (material < 0) return nullptr;
    // For an entity with a texture list the material number indexes the instance's table, not the
    // image's pool. That table has to be built first, which both draws do before their group
    // loops; until then, or past its end, the result is null.
    if (Flags() & kFlagTextureList) {
        const auto* table = instance ? static_cast<const InstanceTextureTable*>(instance->m_pBlockB) : nullptr;
        return table && uint32_t(material) < table->m_Count ? table->m_Entries[material] : nullptr;
    }
    return ImageTexture(image, uint32_t(material));
}

void KWGeoEntity::BuildInstanceTextureTable(const KWGeoFileHeader* image, PCEntityCache* instance,
                                            const KWRenderState& state)
{
    if (!instance) return;
    auto* swaps = state.value ? Platform::FromAddr32<KWTextureSwapList>(state.value) : nullptr;
    const uint32_t identity = state.value;
    auto* table = static_cast<InstanceTextureTable*>(instance->m_pBlockB);
    // The work is done once per swap list: as long as state.value stays the same, later draws
    // reuse the entries as they are.
    if (table && table->m_Identity == identity) return;
    const uint16_t* list = TextureList();
    // The list starts with its length, and the image texture numbers follow from index 1. A list
    // of {2, 7, 9} gives two entries, for textures 7 and 9.
    const uint32_t n = list ? list[0] : 0;
    if (!table) {
        table = static_cast<InstanceTextureTable*>(MemAlloc(InstanceTextureTable::Bytes(n)));
        if (!table) return;
        table->m_Count = n;
        instance->m_pBlockB = table;
    }
    table->m_Identity = identity;
    // The table keeps the size of its first allocation, so the loop is bounded by that count as
    // well as by the current list. A texture is only looked up in the swap list when that list has
    // entries and the texture exists.
    for (uint32_t i = 0; i < table->m_Count && i < n; ++i) {
        KWTexture* t = ImageTexture(image, list[i + 1]);
        if (swaps && swaps->m_Entries.GetCount() && t) t = swaps->Lookup(t);
        table->m_Entries[i] = t;
    }
}

int32_t KWGeoEntity::UploadCpuVertices(KWDrawRecord* r, PCDeviceVertexBuffer** buffer, uint32_t* offset)
{
    const PCEntityCache* instance = r->m_pInstance;
    // The instance's own vertices in block A go first, and the entity's shared ones serve when
    // there are none. The return value is the ring slot used, or -1 if the upload gave no buffer.
    const void* source = instance && instance->m_pBlockA ? instance->m_pBlockA : Vertices();
    const uint32_t slot = KWDynamicBufferRing::Next();
    *buffer = g_Display->UploadDynamicVertices(slot, source, m_VertexCount, offset);
    return *buffer ? int32_t(slot) : -1;
}

bool KWGeoEntity::BindMeshStream(KWDrawRecord* r)
{
    PCDeviceVertexBuffer* buffer = nullptr;
    uint32_t offset = 0;
    // An instance whose copy is in use has its vertices uploaded anew for each draw, while others
    // share the entity's static buffer. If neither gives a buffer, null is bound and the result is
    // false, which makes the callers draw no groups.
    if (r->m_pInstance && (r->m_pInstance->Flags() & PCEntityCache::kCopyInUse)) {
        UploadCpuVertices(r, &buffer, &offset);
    } else if (const KWGeoEntityRenderData* data = RenderData()) {
        buffer = data->VertexBuffer(&offset);
    }
    CheckResult(g_Device->SetStreamSource(0, buffer, offset, kVertexSize));
    return buffer != nullptr;
}

bool KWGeoEntity::BindColourSets(const KWGeoFileHeader*, KWDrawRecord* r)
{
    // The blend weight is in 256ths: 128 gives 0.5.
    g_ShaderPipeline.argbInterp = float(r->m_State.blendA) / 256.0f;
    const KWGeoEntityRenderData* data = RenderData();
    if (!data || !data->m_pColourSets) return false;
    const int32_t c = int32_t(data->m_ColourSetsMinus1);
    // Negative set numbers count as set 0.
    auto clamp = [c](int16_t v) { return v < 0 ? 0 : v > c ? c : int32_t(v); };
    // Both keys are held to the existing sets. With three sets c is 2, so keys 5 and -1 become 2
    // and 0, and streams 1 and 2 get those sets. If the first key comes out as 0, the pair is sets
    // 0 and 1, or set 0 twice when there is no second one.
    const int32_t a = clamp(int16_t(r->m_State.keyA[0])), b = clamp(int16_t(r->m_State.keyA[1]));
    if (a > 0) {
        SetStream(1, data->m_pColourSets[a], 4, 0);
        SetStream(2, data->m_pColourSets[b], 4, 0);
        return true;
    }
    SetStream(1, data->m_pColourSets[0], 4, 0);
    if (c > 0 && data->m_pColourSets[1]) {
        SetStream(2, data->m_pColourSets[1], 4, 0);
        return true;
    }
    SetStream(2, data->m_pColourSets[0], 4, 0);
    // False means that stream 2 only repeats set 0 or that there are no colour sets. ShaderDraw
    // clears stream 2 after drawing only on true.
    return false;
}

void KWGeoEntity::BindReflectionStage(const KWMatrix& world)
{
    // If no reflection texture can be bound, stage 1 keeps whatever states it had. Otherwise it
    // multiplies stage 0's result by the reflection, in colour and in alpha.
    if (!g_Display->BindReflectionTexture(1, world)) return;
    TSS(1, TSS_COLORARG1, TA_TEXTURE);
    TSS(1, TSS_COLOROP, TOP_MODULATE);
    TSS(1, TSS_COLORARG2, TA_CURRENT);
    TSS(1, TSS_ALPHAARG1, TA_TEXTURE);
    TSS(1, TSS_ALPHAOP, TOP_MODULATE);
    TSS(1, TSS_ALPHAARG2, TA_CURRENT);
}

void KWGeoEntity::SetSpecialStages(const KWRenderState& state, bool* special, PCEntityCache* instance)
{
    *special = false;
    if (!Special(state)) {
        TSS(0, TSS_COLOROP, TOP_MODULATE2X);
        TSS(0, TSS_ALPHAOP, TOP_MODULATE);
        return;
    }
    *special = true;
    RS(RS_BLENDOP, kOpAdd);
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    RS(RS_DESTBLEND, kBlendInvSrcAlpha);
    TSS(0, TSS_COLOROP, TOP_MODULATE4X);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE4X);
    // Only skinning done by the shader counts. An instance with its CPU copy in use is drawn with
    // the unskinned variant, like a rigid mesh.
    const bool skinned = instance && (instance->Flags() & PCEntityCache::kSkinned) &&
                         !(instance->Flags() & PCEntityCache::kCopyInUse);
    const int32_t morphs = skinned ? CurrentSkinMorphSet() : -1;
    // The kinds are 0 for no skin, 1 for a skin without morphs and 2 for a skin with a morph set.
    // Distortion shaders follow that order as 9, 10 and 11. Distortion is tested first, so it wins
    // when both special flags are set.
    const int32_t kind = !skinned ? 0 : morphs < 0 ? 1 : 2;
    if (state.flags & kStateDistortion) {
        SelectShader(9 + kind);
        g_Display->SetStageTexture(g_Display->GetScreenCopyTexture());
    } else {
        // The ramp shaders aren't numbered in the order of the kinds: the skinned one is 14 and
        // the morphed one 13, hence a table instead of an offset.
        static const int32_t kRamp[3] = {12, 14, 13};
        SelectShader(kRamp[kind]);
    }
}

void KWGeoEntity::UploadSpecialConstants(KWDrawRecord* r)
{
    // The camera direction in model space: a normal under the world matrix's transpose.
    const KWVector d = g_Display->GetCameraDirection();
    const KWMatrix& w = r->m_World;
    // Each component is the dot product of the direction with one row of the world matrix, which
    // undoes its rotation. With rows (0,1,0), (-1,0,0) and (0,0,1), the direction (1,0,0) becomes
    // (0,-1,0).
    KWVector m{w.m[0][0] * d.x + w.m[0][1] * d.y + w.m[0][2] * d.z, w.m[1][0] * d.x + w.m[1][1] * d.y + w.m[1][2] * d.z,
               w.m[2][0] * d.x + w.m[2][1] * d.y + w.m[2][2] * d.z, 0.0f};
    // A scale in the world matrix would change the length, so the vector is brought back to unit
    // length.
    Vec3Normalize(&m, &m);
    Upload(29, m.x, m.y, m.z, 0.0f);
    if (r->m_State.flags & kStateDistortion) {
        const float k = g_ProjectionDepthScale;
        Upload(25, 0.4f, r->m_Lighting.m_Spread, 2.0f, k != 0.0f ? 1.0f / k : 0.0f);
        Upload(26, 0.18f, 0.0f, 0.0f, 0.0f);
    }
}

void KWGeoEntity::UploadRecordLights(KWDrawRecord* r)
{
    // GatherRecordLights sets this count to 3 or 0, so the directional lights come as a full set
    // or not at all.
    if (r->m_DirectionalCount == 3) {
        KWVector dirs[3], colours[3];
        for (int i = 0; i < 3; ++i) dirs[i] = ToVector(r->m_Lighting.m_Directions[i]),
                                    colours[i] = ToVector(r->m_Lighting.m_Colours[i]);
        UploadDirectionalLights(dirs, colours, r->m_World);
    }
    // Colour and alpha are overridden independently, and either one turns blending on. With only
    // kStateColour and a state colour of (0.2, 0.4, 0.6, 0.5), the diffuse becomes (0.2, 0.4, 0.6,
    // 1). The results go into the record, so this has to run before the draw passes its diffuse
    // and ambient on.
    const uint16_t f = r->m_State.flags & (kStateTranslucent | kStateColour);
    if (f) {
        if (f & kStateColour)
            for (int i = 0; i < 3; ++i) r->m_GlobalDiffuse[i] = r->m_State.colour[i];
        if (f & kStateTranslucent) r->m_GlobalDiffuse[3] = r->m_State.colour[3];
        RS(RS_ALPHABLENDENABLE, 1);
    }
    // With kStateLighting the state's texture field holds the address of the lighting block that
    // FillDrawRecord copied. A black ambient there counts as not given, and the record keeps its
    // default of (1, 1, 1, 0).
    const float* ambient = r->m_Lighting.m_Ambient;
    if ((r->m_State.flags & kStateLighting) && r->m_State.texture &&
        ambient[0] + ambient[1] + ambient[2] + ambient[3] > 0.00001f)
        std::memcpy(r->m_GlobalAmbient, ambient, sizeof r->m_GlobalAmbient);
    // Four places are enough because GatherRecordLights looks at four lights at most, points and
    // spots together. Both kinds share these arrays, so the point lights are uploaded before the
    // spot loop overwrites them. The record holds pointers, so the lights must still exist when it
    // is drawn.
    KWVector positions[4], colours[4], directions[4];
    float ranges[4];
    for (int32_t i = 0; i < r->m_PointCount && i < 4; ++i) {
        const KWLight& l = *r->m_Points[i];
        positions[i] = l.m_Position, colours[i] = LightColour(*r, l), ranges[i] = l.m_Range;
    }
    if (r->m_PointCount > 0) UploadPointLights(uint32_t(r->m_PointCount), positions, colours, ranges, r->m_World);
    for (int32_t i = 0; i < r->m_SpotCount && i < 4; ++i) {
        const KWLight& l = *r->m_Spots[i];
        positions[i] = l.m_Position, colours[i] = LightColour(*r, l), directions[i] = l.m_Direction;
    }
    if (r->m_SpotCount > 0) UploadSpotLights(uint32_t(r->m_SpotCount), positions, colours, r->m_World, directions);
}

// Blending is only ever turned on here, not off, so it lasts through the record's later groups
// until the draw resets it.
void KWGeoEntity::SetGroupBlendStates(bool fogOn, KWDrawRecord* r, const KWGeoFaceGroup& g)
{
    RS(RS_SRCBLEND, kBlendSrcAlpha);
    RS(RS_ALPHAFUNC, kCmpGreater);
    const uint8_t b = g.m_BlendMode;
    if ((b & 3) == 0) {
        RS(RS_BLENDOP, kOpAdd);
        RS(RS_DESTBLEND, kBlendInvSrcAlpha);
        if (fogOn) {
            const uint32_t c = r->m_Fog.m_Colour;
            // Red and blue change places while alpha and green stay: 0x11223344 becomes
            // 0x11443322.
            RS(RS_FOGCOLOR, (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF));
        }
        const bool translucent = (r->m_State.flags & kStateTranslucent) || r->m_FadeOn ||
                                 (r->m_pEntity->Flags() & kFlagTranslucent);
        if ((g.m_Flags & KWGeoFaceGroup::kBlendB) || translucent) {
            RS(RS_ALPHABLENDENABLE, 1);
            RS(RS_ALPHAREF, 0);
        } else {
            // An opaque group uses the alpha reference for cut-outs: under the greater-than test,
            // alpha values of 150 and below fail. Blended groups use 0, so that only fully
            // transparent pixels fail.
            RS(RS_ALPHAREF, 150);
        }
    } else if (b == 1 || b == 2) {
        RS(RS_ALPHABLENDENABLE, 1);
        RS(RS_DESTBLEND, kBlendOne);
        RS(RS_BLENDOP, b == 1 ? kOpAdd : kOpRevSubtract);
        // Additive and subtractive groups fog towards black, as any other colour would be added to
        // or taken from the picture over the group's whole area.
        RS(RS_FOGCOLOR, 0);
        RS(RS_ALPHAREF, 0);
    }
}

// ----- The vertex-shader path -----

namespace {

void ShaderDraw(KWDrawRecord* r, bool shadowStage)
{
    KWGeoEntity* e = r->m_pEntity;
    if (!g_Device || !g_Display || !e) return;
    const uint32_t view = ViewFlags();
    // For a reflection record in a view that prepares but doesn't reflect, the group loop binds no
    // material textures and leaves out the additive and subtractive groups.
    const bool reflected = r->m_ReflectionRender && (view & kViewPrepares) && !(view & kViewReflects);
    if (shadowStage) {
        TSS(0, TSS_COLOROP, TOP_MODULATE2X);
        TSS(0, TSS_ALPHAOP, TOP_MODULATE);
        KWGeoEntity::UploadSpecialConstants(r);
    }
    RS(RS_FILLMODE, (r->m_State.flags & kStateWireframe) ? kFillWireframe : kFillSolid);
    ClearStreams();
    const bool special = Special(r->m_State);
    // The light upload may change the record's diffuse and ambient, so it comes before the two
    // calls that hand them to the shader.
    if (!special) KWGeoEntity::UploadRecordLights(r);
    SetGlobalDiffuse(r->m_GlobalDiffuse);
    SetGlobalAmbient(r->m_GlobalAmbient);
    if (special && !shadowStage) KWGeoEntity::UploadSpecialConstants(r);
    const KWGeoFileHeader* image = r->m_pGeoImage;
    // The table has to be ready before the group loop, where MaterialTexture reads it.
    if (e->Flags() & KWGeoEntity::kFlagTextureList) e->BuildInstanceTextureTable(image, r->m_pInstance, r->m_State);
    const bool blended = Blended(*r);
    const bool reflectionStage = (e->Flags() & KWGeoEntity::kFlagReflectionStage) && (view & kViewPrepares);
    if (reflectionStage) {
        RS(RS_BLENDOP, kOpAdd);
        RS(RS_SRCBLEND, kBlendSrcAlpha);
        RS(RS_DESTBLEND, kBlendInvSrcAlpha);
        KWGeoEntity::BindReflectionStage(r->m_World);
    } else {
        UnbindStage1();
    }
    bool fogOn = UseRecordFog(*r);
    bool isSpecial = false;
    KWGeoEntity::SetSpecialStages(r->m_State, &isSpecial, r->m_pInstance);
    if (isSpecial) fogOn = false;
    SetDepthStates(*r, blended);

    const bool bound = e->BindMeshStream(r);
    e->BindDeformStreams(r);
    const KWGeoEntityRenderData* data = e->RenderData();
    CheckResult(g_Device->SetIndices(data ? data->m_pIndexBuffer : nullptr));
    const bool second = e->BindColourSets(image, r);
    SetFogConstants(fogOn);
    int32_t feature = -1;
    if (!isSpecial) {
        // The index was worked out when the record was queued and is kept on the instance, where
        // -1 means none. That case and a missing instance both use feature 0.
        feature = r->m_pInstance ? r->m_pInstance->FeatureIndex() : 0;
        if (feature < 0) feature = 0;
        SetFeatureShader(feature);
    }
    // The streams are applied once the mesh, deformer and colour bindings have all been made.
    ApplyStreams(false);

    KWGeoFaceGroup* groups = e->FaceGroups();
    // Without a bound vertex buffer the group count is taken as 0, so nothing is drawn but the
    // state reset after the loop still runs.
    const uint32_t n = groups && bound ? e->FaceGroupCount() : 0;
    int32_t lastMaterial = -1;
    bool haveMaterial = false;
    KWTexture* texture = nullptr;
    uint32_t start = 0;
    // The groups' strips lie one after another in a single index buffer, and a strip of n
    // triangles takes n + 2 indices. Groups of 10 and 6 triangles start at 0 and 12, and the next
    // at 20. The step sits in the loop header so that skipped groups still move the start on.
    for (uint32_t i = 0; i < n; start += uint32_t(groups[i].m_PrimitiveCount) + 2, ++i) {
        const KWGeoFaceGroup& g = groups[i];
        if (g.m_Flags & KWGeoFaceGroup::kHidden) continue;
        if (!shadowStage) UploadGroupFade(*r, g);
        if (reflected) {
            if (g.m_BlendMode == 1 || g.m_BlendMode == 2) continue;
        } else if (!haveMaterial || g.m_Material != lastMaterial) {
            // The separate flag is needed because -1 is a possible material number: without it, a
            // first group with material -1 would look unchanged and its sampling would not be set
            // up.
            haveMaterial = true;
            lastMaterial = g.m_Material;
            texture = e->MaterialTexture(image, r->m_pInstance, g.m_Material);
            const uint32_t tf = TextureFlags(texture);
            if (!isSpecial) {
                if (texture) texture->Apply();
                SetAddressModes(tf);
                if (tf & KWTextureRecord::kSphereMapA) {
                    // The sphere map and the texture scroll share one shader matrix, and the
                    // feature bit chosen beside it tells the shader which meaning applies. The two
                    // have to change together.
                    SetEnvMatrix(SphereMatrix(*r, tf).Transpose());
                    feature |= int32_t(kFeatureSphereMap);
                } else {
                    KWMatrix scroll;
                    std::memset(&scroll, 0, sizeof scroll);
                    if (texture) scroll.m[0][0] = texture->m_ScrollOffset[0], scroll.m[0][1] = texture->m_ScrollOffset[1];
                    SetEnvMatrix(scroll);
                    feature &= 0x7F;
                }
                // Neighbouring materials often need the same shader, so it is selected again only
                // when the feature really changes.
                if (feature != g_ShaderPipeline.currentFeature) SetFeatureShader(feature);
            } else if ((r->m_State.flags & kStateFacingRamp) && texture) {
                texture->Apply();
            }
        }
        if (g.m_Flags & (KWGeoFaceGroup::kBlendA | KWGeoFaceGroup::kBlendB)) RS(RS_ALPHABLENDENABLE, 1);
        KWGeoEntity::SetGroupBlendStates(fogOn, r, g);
        const bool noReflection = (g.m_Flags2 & KWGeoFaceGroup::kNoReflection) && (view & kViewPrepares);
        if (noReflection) TSS(1, TSS_COLOROP, TOP_DISABLE);
        // In the shadow stage only groups whose texture is marked as a shadow receiver are drawn
        // again.
        if (!shadowStage || (TextureFlags(texture) & KWTextureRecord::kShadowReceiver)) DrawGroup(*r, g, start);
        if (noReflection && (e->Flags() & KWGeoEntity::kFlagReflectionStage)) TSS(1, TSS_COLOROP, TOP_MODULATE);
    }

    // Later draws count on these resting values, since the steps above mostly set only what
    // differs from them.
    RS(RS_ALPHABLENDENABLE, 0);
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_ZFUNC, kCmpLessEqual);
    RS(RS_FOGENABLE, 0);
    RS(RS_FILLMODE, kFillSolid);
    RS(RS_ALPHAREF, 0);
    if (second) ClearStream(2);
    CheckResult(g_Device->SetTexture(1, nullptr));
}

// ----- The fixed-function path -----

void FixedDraw(KWDrawRecord* r, bool shadowStage)
{
    KWGeoEntity* e = r->m_pEntity;
    if (!g_Device || !g_Display || !e) return;
    const uint32_t view = ViewFlags();
    DisableFixedLights();
    TSS(0, TSS_COLOROP, TOP_MODULATE2X);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE);
    CheckResult(g_Device->SetTransform(TS_WORLD, r->m_World));
    CheckResult(g_Device->SetTransform(TS_VIEW, r->m_View));
    RS(RS_FILLMODE, (r->m_State.flags & kStateWireframe) ? kFillWireframe : kFillSolid);
    const KWGeoFileHeader* image = r->m_pGeoImage;
    if (e->Flags() & KWGeoEntity::kFlagTextureList) e->BuildInstanceTextureTable(image, r->m_pInstance, r->m_State);
    const bool blended = Blended(*r);
    SetDepthStates(*r, blended);

    const bool bound = e->BindMeshStream(r);
    const KWGeoEntityRenderData* data = e->RenderData();
    // This path has no blending between colour sets: stream 1 gets the first set, or null if there
    // is none.
    PCDeviceVertexBuffer* colours = data && data->m_pColourSets ? data->m_pColourSets[0] : nullptr;
    CheckResult(g_Device->SetStreamSource(1, colours, 0, 4));
    CheckResult(g_Device->SetIndices(data ? data->m_pIndexBuffer : nullptr));
    SetMeshDeclaration();
    const bool fogOn = UseRecordFog(*r);
    SetFixedFog(fogOn);
    if (!Special(r->m_State)) SetFixedLights(e, r->m_pInstance, r, blended);
    SetFixedColour(r->m_GlobalDiffuse[0], r->m_GlobalDiffuse[1], r->m_GlobalDiffuse[2], r->m_GlobalDiffuse[3]);
    SetFixedAmbient(r->m_GlobalAmbient[0], r->m_GlobalAmbient[1], r->m_GlobalAmbient[2], r->m_GlobalAmbient[3]);

    KWGeoFaceGroup* groups = e->FaceGroups();
    const uint32_t n = groups && bound ? e->FaceGroupCount() : 0;
    int32_t lastMaterial = -1;
    bool haveMaterial = false;
    KWTexture* texture = nullptr;
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; start += uint32_t(groups[i].m_PrimitiveCount) + 2, ++i) {
        const KWGeoFaceGroup& g = groups[i];
        if (g.m_Flags & KWGeoFaceGroup::kHidden) continue;
        if (!haveMaterial || g.m_Material != lastMaterial) {
            haveMaterial = true;
            lastMaterial = g.m_Material;
            texture = e->MaterialTexture(image, r->m_pInstance, g.m_Material);
            const uint32_t tf = TextureFlags(texture);
            if (texture) texture->Apply();
            SetAddressModes(tf);
            KWMatrix m = KWMatrix::Identity();
            if (tf & KWTextureRecord::kSphereMapA) {
                m = SphereMatrix(*r, tf);
                TSS(0, TSS_TEXCOORDINDEX, kTexCoordCameraNormal);
                RS(RS_LIGHTING, 0);
            } else {
                TSS(0, TSS_TEXCOORDINDEX, 0);
            }
            // The scroll goes in after the sphere matrix is chosen, as that assignment replaces
            // the whole matrix. Row 3 is written for both kinds of texture, with zero offsets when
            // there is none.
            m.m[3][0] = texture ? texture->m_ScrollOffset[0] : 0.0f;
            m.m[3][1] = texture ? texture->m_ScrollOffset[1] : 0.0f;
            m.m[3][2] = 0.0f;
            m.m[3][3] = 1.0f;
            SetTextureTransform(m);
        }
        if (g.m_Flags & (KWGeoFaceGroup::kBlendA | KWGeoFaceGroup::kBlendB)) RS(RS_ALPHABLENDENABLE, 1);
        KWGeoEntity::SetGroupBlendStates(fogOn, r, g);
        if ((g.m_Flags2 & KWGeoFaceGroup::kNoReflection) && (view & kViewPrepares)) TSS(1, TSS_COLOROP, TOP_DISABLE);
        if (!shadowStage || (TextureFlags(texture) & KWTextureRecord::kShadowReceiver)) DrawGroup(*r, g, start);
    }

    RS(RS_ALPHABLENDENABLE, 0);
    RS(RS_LIGHTING, 0);
    RS(RS_ZWRITEENABLE, 1);
    RS(RS_ZFUNC, kCmpLessEqual);
    RS(RS_FILLMODE, kFillSolid);
    RS(RS_ALPHAREF, 0);
    RS(RS_FOGENABLE, 0);
    CheckResult(g_Device->SetTexture(1, nullptr));
}

// ----- The flat-colour reflection draws (vertex-shader path) -----

void ReflectionDraw(KWDrawRecord* r, bool projected)
{
    KWGeoEntity* e = r->m_pEntity;
    if (!g_Device || !g_Display || !e) return;
    // Translucent entities and states leave no flat-colour reflection at all.
    if (Blended(*r)) return;
    if (projected) RS(RS_FOGENABLE, 0);
    RS(RS_FILLMODE, (r->m_State.flags & kStateWireframe) ? kFillWireframe : kFillSolid);
    // The state's alpha is a 15-bit fraction, with 32767 as 1. At full alpha the projected draw
    // gets a grey of 0.5 and the other draw 0; at alpha 0 they get 0 and 1.
    const float alpha = float(r->m_State.alpha) / 32767.0f;
    float x;
    if (projected) {
        x = alpha * 0.5f;
        RS(RS_ALPHAREF, 256);
    } else {
        g_Display->SetReflectionDrawMatrix(r->m_World);
        x = 1.0f - alpha;
    }
    ClearStreams();
    const float diffuse[4] = {x, x, x, 1.0f};
    SetGlobalDiffuse(diffuse);
    e->BindDeformStreams(r);
    const KWGeoEntityRenderData* data = e->RenderData();
    CheckResult(g_Device->SetIndices(data ? data->m_pIndexBuffer : nullptr));
    const bool bound = e->BindMeshStream(r);
    const bool cpu = r->m_pInstance && (r->m_pInstance->Flags() & PCEntityCache::kCopyInUse);
    int32_t kind = 8;
    // Shader 8 is for unskinned meshes, 6 for a skin and 7 for a skin with morphs. An instance
    // with its CPU copy in use takes 8 as well, but only in the draw that isn't projected.
    if (g_CurrentSkinContext && !(cpu && !projected)) kind = KWGeoEntity::CurrentSkinMorphSet() < 0 ? 6 : 7;
    SelectFlatShader(kind);
    KWGeoFaceGroup* groups = e->FaceGroups();
    const uint32_t n = groups && bound ? e->FaceGroupCount() : 0;
    uint32_t start = 0;
    for (uint32_t i = 0; i < n; start += uint32_t(groups[i].m_PrimitiveCount) + 2, ++i) {
        const KWGeoFaceGroup& g = groups[i];
        // Skipped groups still advance the start index through the loop header, as in the textured
        // draws. The record's mirror flag plays no part in the culling here.
        if ((g.m_Flags & KWGeoFaceGroup::kHidden) || g.m_BlendMode == 1 || g.m_BlendMode == 2) continue;
        const bool twoSided = g.m_Flags & KWGeoFaceGroup::kTwoSided;
        if (twoSided) RS(RS_CULLMODE, kCullNone);
        g_Display->CountDrawCall();
        CheckResult(g_Device->DrawIndexedPrimitive(PT_TRIANGLESTRIP, 0, 0, e->VertexCount(), start,
                                                   uint32_t(g.m_PrimitiveCount)));
        if (twoSided) RS(RS_CULLMODE, kCullCcw);
    }
    if (!projected) RS(RS_FOGENABLE, 0);
    RS(RS_FILLMODE, kFillSolid);
    RS(RS_ALPHAREF, 0);
}

}  // namespace

void KWGeoEntity::DrawRecordShader(KWDrawRecord* record) { ShaderDraw(record, false); }
// The shadow-stage variants run the same record through the same code as the plain ones, limited
// to the shadow-receiving groups.
void KWGeoEntity::DrawRecordShaderShadowStage(KWDrawRecord* record) { ShaderDraw(record, true); }
void KWGeoEntity::DrawRecordFixed(KWDrawRecord* record) { FixedDraw(record, false); }
void KWGeoEntity::DrawRecordFixedShadowStage(KWDrawRecord* record) { FixedDraw(record, true); }
void KWGeoEntity::DrawRecordReflection(KWDrawRecord* record) { ReflectionDraw(record, false); }
void KWGeoEntity::DrawRecordProjectedReflection(KWDrawRecord* record) { ReflectionDraw(record, true); }
