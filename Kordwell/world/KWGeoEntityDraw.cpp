// Queueing a mesh entity for drawing: culling, draw-record filling, light gathering,
// the vertex-shader feature index and the choice of render bucket.
#include <cstddef>
#include <cstring>

#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

constexpr uint16_t kStateTranslucent = 0x2, kStateLighting = 0x40, kStateDistortion = 0x2000,
                   kStateFacingRamp = 0x4000;

// The bucket of a blend mode, sorted or not; -1 for modes 5-255.
int BlendBucket(uint8_t mode, bool sorted)
{
    static const int kSorted[5] = {0, 10, 12, 7, 8}, kUnsorted[5] = {3, 9, 11, 5, 6};
    if (mode > 4) return -1;
    return sorted ? kSorted[mode] : kUnsorted[mode];
}

// The next record of a bucket of the current view, to be filled where it stays; null
// for bucket -1, without a view with buckets or when memory runs out.
KWDrawRecord* BucketSlot(int bucket)
{
    if (bucket < 0) return nullptr;
    KWWnd* view = GetCurrentView();
    KWRenderBucket* buckets = view ? view->GetRenderBuckets() : nullptr;
    return buckets ? buckets[bucket].Add() : nullptr;
}

// Starts a record that FillDrawRecord fills next: it writes every byte up to the
// lighting block (geometry image, entity, instance, the five matrices, the render
// state), so only the rest is copied from an initialised record.
void InitBeforeFill(KWDrawRecord* r)
{
    constexpr size_t kHead = offsetof(KWDrawRecord, m_Lighting);
    static_assert(offsetof(KWDrawRecord, m_World) == 3 * sizeof(void*) &&
                      offsetof(KWDrawRecord, m_State) == offsetof(KWDrawRecord, m_World) + 5 * sizeof(KWMatrix) &&
                      kHead == offsetof(KWDrawRecord, m_State) + sizeof(KWRenderState),
                  "the fields FillDrawRecord writes whole lie before the lighting block, without gaps");
    static const KWDrawRecord kInitial = [] {
        KWDrawRecord initial;
        initial.Init();
        return initial;
    }();
    std::memcpy(reinterpret_cast<char*>(r) + kHead, reinterpret_cast<const char*>(&kInitial) + kHead,
                sizeof(KWDrawRecord) - kHead);
}

// Distance fade on for a record: what FillDrawRecord writes to m_FadeOn.
bool FadeOn(const KWDistanceFade& f) { return f.m_On && f.m_Start != f.m_End; }

bool Suspended() { return !g_Display || g_Display->IsSuspended(); }

}  // namespace

void KWGeoEntity::Draw(PCEntityCache* instance, uint32_t flags)
{
    if ((Flags() & kFlagHidden) || Suspended()) return;
    if (!(flags & 1) && !(Flags() & kFlagNoCull) && TestBoxInFrustum(m_Entity.m_Box) == KW_FRUSTUM_OUTSIDE) return;
    if (!m_IndexCount || !m_VertexCount) return;
    KWLightManager* lights = KWLightManager::GetCurrent();
    if (lights && lights->GetActiveCount())
        lights->GatherLights(m_Entity.m_Box);
    else
        g_ChosenLights.m_Count = 0;
    if (g_Display->m_UseShaders)
        QueueShaderDraw(instance);
    else
        QueueFixedDraw(instance);
}

bool KWGeoEntity::FillDrawRecord(KWDrawRecord* r, PCEntityCache* instance)
{
    const float k = g_ProjectionDepthScale;
    r->m_pGeoImage = GetCurrentGeoImage();
    r->m_pEntity = this;
    r->m_pInstance = instance;
    const KWTransforms& t = g_Transforms;
    KWMatrix worldView;
    MatrixMultiply(&worldView, &t.World, &t.View);
    MatrixMultiply(&r->m_WorldViewProj, &worldView, &t.Projection);
    r->m_World = t.World;
    r->m_View = t.View;
    r->m_KeyMatrix = t.WorldViewScreen;
    r->m_Projection = t.Projection;
    r->m_State = g_CurrentRenderState;
    if ((r->m_State.flags & kStateLighting) && r->m_State.texture)
        r->m_Lighting = *Platform::FromAddr32<KWDrawLighting>(r->m_State.texture);
    r->m_ReflectionRender = g_ReflectionRender;
    r->m_Mirror = g_MirrorFlag;
    r->m_FadeEnd = -1000.0f * k;
    r->m_FadeScale = 1.0f;
    r->m_FadeExempt = uint8_t(g_DistanceFade.m_ExemptMask);
    r->m_pSkinContext = g_CurrentSkinContext;
    if (g_FogState.on) {
        r->m_Fog = {g_FogState.colour, g_FogState.start, g_FogState.end, g_FogState.farAmount, g_FogState.nearAmount,
                    g_FogState.on};
    } else {
        r->m_Fog.m_On = 0;
    }
    for (int i = 0; i < 4; ++i) r->m_GlobalDiffuse[i] = 1.0f, r->m_GlobalAmbient[i] = i < 3 ? 1.0f : 0.0f;
    const KWDistanceFade& f = g_DistanceFade;
    if (f.m_On && f.m_Start != f.m_End) {
        r->m_FadeOn = 1;
        r->m_FadeEnd = f.m_End * k;
        r->m_FadeScale = 1.0f / (f.m_Start * k - f.m_End * k);
    } else {
        r->m_FadeOn = 0;
    }
    r->m_pBoneRemap = CurrentSkinBoneRemap();
    return true;
}

void KWGeoEntity::GatherRecordLights(KWDrawRecord* r, PCEntityCache*)
{
    r->m_SpotCount = 0;
    r->m_PointCount = 0;
    r->m_DirectionalCount = 0;
    r->m_ColourScaleOn = g_ChosenLights.m_ColourScaleOn;
    if (r->m_ColourScaleOn) std::memcpy(r->m_ColourScale, g_ChosenLights.m_ColourScale, sizeof r->m_ColourScale);
    if ((r->m_State.flags & kStateLighting) && (Flags() & kFlagDirectionalLights)) r->m_DirectionalCount = 3;
    const uint32_t n = g_ChosenLights.m_Count < 4 ? g_ChosenLights.m_Count : 4;
    for (uint32_t i = 0; i < n; ++i) {
        KWLight* light = g_ChosenLights.m_pLights[i];
        if (!light || light->m_Range == 0.0f) continue;
        if (light->m_Directed)
            r->m_Spots[r->m_SpotCount++] = light;
        else
            r->m_Points[r->m_PointCount++] = light;
    }
}

int32_t KWGeoEntity::ComputeShaderFeatures(PCEntityCache* instance, KWDrawRecord* r)
{
    GatherRecordLights(r, instance);
    int32_t features = 0;
    if (r->m_DirectionalCount == 3) features |= 4;
    if (r->m_PointCount > 0) features |= r->m_PointCount > 2 ? 24 : 8;
    if (r->m_SpotCount > 0) features |= r->m_SpotCount > 2 ? 96 : 32;
    if ((instance && (instance->Flags() & PCEntityCache::kCopyInUse)) || (Flags() & kFlagNoSkinning)) return features;
    // With a skeleton its skin decides (AN, and DE for its morphs); without one the
    // deformer sets give DE.
    if (AddSkinFeatures(&features)) return features;
    if (DeformerSetCount()) features |= 1;
    return features;
}

void KWGeoEntity::QueueShaderDraw(PCEntityCache* instance)
{
    KWGeoFileHeader* image = GetCurrentGeoImage();
    if (!instance || !image) return;
    instance->SetFeatureIndex(-1);
    KWGeoEntityRenderData* data = RenderData();
    if (data && !data->m_pIndexBuffer) {
        CreateIndexBuffer(instance);
        CreateVertexData(instance, image);
    }
    if (instance->Flags() & PCEntityCache::kSkinned) CreateSkinStreams(instance, image);
    // The bucket follows from what the record will carry (the current render state, the
    // facing ramp kept only with a texture list, the distance fade), so the record is
    // filled in its bucket, not filled aside and copied there.
    uint16_t stateFlags = g_CurrentRenderState.flags;
    if ((stateFlags & kStateFacingRamp) && !(Flags() & kFlagTextureList))
        stateFlags = uint16_t(stateFlags & ~kStateFacingRamp);
    const bool fade = FadeOn(g_DistanceFade) && !(uint8_t(g_DistanceFade.m_ExemptMask) & 1);
    const uint8_t shadows = g_Display->m_ShadowsOn;
    bool features = false, projector = false;
    int bucket;
    if (shadows == 1 && (Flags() & kFlagShadowCaster)) {
        features = true;
        bucket = 13;
    } else if (g_ReflectionRender && !(Flags() & kFlagNotReflected)) {
        KWWnd* view = GetCurrentView();
        if (!view || !(view->m_Flags & KWWnd::kPrepares) || g_Display->m_ReflectionsOn != 1) return;
        projector = (view->m_Flags & KWWnd::kReflects) != 0;
        bucket = projector ? 2 : 1;
    } else if (shadows == 1 && ((g_CurrentRenderState.flags & kStateDistortion) || (stateFlags & kStateFacingRamp))) {
        bucket = 4;
    } else {
        features = true;
        const bool sorted = (Flags() & 0xE0000000u) || (stateFlags & kStateTranslucent) || fade;
        bucket = BlendBucket(BlendMode(), sorted);
    }
    // Without a place in a bucket the record is still made: its lights decide the
    // instance's feature index.
    KWDrawRecord aside;
    KWDrawRecord* record = BucketSlot(bucket);
    if (!record) {
        if (!features) return;
        record = &aside;
    }
    InitBeforeFill(record);
    FillDrawRecord(record, instance);
    record->m_State.flags = stateFlags;
    if (features) instance->SetFeatureIndex(ComputeShaderFeatures(instance, record));
    if (projector) g_Display->GetReflectionProjector(record->m_ProjectorPosition);
}

void KWGeoEntity::QueueFixedDraw(PCEntityCache* instance)
{
    KWGeoFileHeader* image = GetCurrentGeoImage();
    if (!instance || !image) return;
    if (g_ReflectionRender && !(Flags() & kFlagNotReflected)) return;
    KWGeoEntityRenderData* data = RenderData();
    if (data && !data->m_pIndexBuffer) {
        CreateIndexBuffer(instance);
        CreateVertexData(instance, image);
    }
    int bucket;
    if (g_Display->m_ShadowsOn == 1 && (Flags() & kFlagShadowCaster)) {
        bucket = 13;
    } else {
        const bool sorted =
            (Flags() & kFlagTranslucent) || (g_CurrentRenderState.flags & kStateTranslucent) || g_DistanceFade.m_On;
        bucket = BlendBucket(BlendMode(), sorted);
    }
    KWDrawRecord* record = BucketSlot(bucket);
    if (!record) return;
    InitBeforeFill(record);
    FillDrawRecord(record, instance);
    GatherRecordLights(record, instance);
}
