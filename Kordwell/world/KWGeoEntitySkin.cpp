// Skinned and morphed mesh drawing: the skin weight streams, the bone palette and the
// morph streams of a mesh drawn by a skeleton, and the deformer sets of a mesh drawn
// without one.
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"

namespace {

void Upload(uint32_t reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (g_Device) CheckResult(g_Device->SetVertexShaderConstantF(reg, v, 1));
}

}  // namespace

// The skin draw context carries no skeleton part yet: skinned meshes draw unskinned.
void KWGeoEntity::CreateSkinStreams(PCEntityCache*, KWGeoFileHeader*) {}
void KWGeoEntity::BindSkinStreams(KWDrawRecord*) {}
void KWGeoEntity::BindSkinStreamsPooled(KWDrawRecord*) {}
bool KWGeoEntity::AddSkinFeatures(int32_t*) { return false; }
int32_t KWGeoEntity::CurrentSkinMorphSet() { return -1; }

void KWGeoEntity::BindDeformStreams(KWDrawRecord* r)
{
    Upload(50, 1.0f, 1.0f, 1.0f, 1.0f);
    if ((r->m_pInstance && (r->m_pInstance->Flags() & PCEntityCache::kCopyInUse)) || (Flags() & kFlagNoSkinning))
        return;
    // A skin context names no part yet (skinning binds its streams here).
    const KWGeoEntityRenderData* data = RenderData();
    const uint32_t sets = data ? data->m_DeformerCount : 0;
    if (!sets || !data->m_pMorphBuffers) return;
    // Target numbers outside the sets (negatives too) are held to the nearest set.
    auto clamp = [sets](int16_t v) { return v < 0 ? 0u : uint32_t(v) >= sets ? sets - 1 : uint32_t(v); };
    const uint32_t a = clamp(int16_t(r->m_State.keyB[0])), b = clamp(int16_t(r->m_State.keyB[1]));
    const float w = float(r->m_State.blendB) / 256.0f;
    SetStream(3, data->m_pMorphBuffers[a], 16, 0);
    SetStream(4, data->m_pMorphBuffers[b], 16, 0);
    Upload(32, 1.0f - w, w, 0.0f, 0.0f);
    Upload(36, 0.0f, 0.0f, 0.0f, 0.0f);
    // The two targets replace the base position.
    Upload(50, 0.0f, 0.0f, 0.0f, 0.0f);
    for (uint32_t s = 5; s <= 7; ++s) ClearStream(s);
}
