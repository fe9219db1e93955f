// The instance entity (class code 0x606): its link check and its two draws, once at
// its place and once per queued instance of a quad batch.
#include "Kordwell/world/KWGeoEntity.h"

#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCVertexBuffer.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWEffectsSys.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cmath>
#include <cstddef>

using namespace PCDev;

namespace {

// Values follow Direct3D 9's own numbering for blend factors, blend operations and cull modes,
// because they go to the device's render states unchanged.
enum : uint32_t {
    kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6,
    kOpAdd = 1, kOpRevSubtract = 3,
    kCullNone = 1,
};

void RS(uint32_t state, uint32_t value) { SetRenderStateCached(state, value); }
void TSS(uint32_t stage, uint32_t type, uint32_t value) { SetTextureStageStateCached(stage, type, value); }

// Counts the object from its start to the end of its last inline vertex. A strip of n triangles
// has n + 2 vertices, so 2 triangles take 4. The count is widened to 64 bits before the 2 is
// added, so a huge count from the file cannot wrap to a small size.
size_t InstanceBytes(const KWGeoInstanceEntity* e)
{
    return offsetof(KWGeoInstanceEntity, m_Vertices) +
           size_t(KWGeoInstanceEntity::kVertexSize) * (uint64_t(e->m_PrimitiveCount) + 2);
}

// Blend mode 1 adds, 2 subtracts from the target, anything else blends by alpha.
void SetBlendStates(int16_t mode)
{
    // Reverse subtract computes target minus source, so mode 2 darkens the target by the source
    // colour times its alpha. Modes 1 and 2 keep the whole target (factor one); the other modes
    // scale it by one minus the source alpha.
    RS(RS_BLENDOP, mode == 2 ? kOpRevSubtract : kOpAdd);
    RS(RS_DESTBLEND, mode == 1 || mode == 2 ? kBlendOne : kBlendInvSrcAlpha);
    RS(RS_SRCBLEND, kBlendSrcAlpha);
}

void ApplyTexture(KWGeoFileHeader* image, uint32_t index)
{
    // With no image, no texture pool or an index past the texture count, nothing is applied and
    // the texture bound before stays in use.
    if (!image || !image->m_TexturePool || index >= image->m_TextureCount) return;
    if (KWTexture* t = Platform::FromAddr32<KWTexturePool>(image->m_TexturePool)->Get(index)) t->Apply();
}

// The strip's vertices lie inside the part and its texture is one of the file's.
void InstanceLink(KWGeoCommonObject* self, KWGeoFileHeader* h, KWGeoTableEntry* e)
{
    // The base link runs first. If it fails, this returns without BaseUnlink; the unlink at the
    // end is only for faults found here, after the base link succeeded.
    KWGeoBaseEntity::BaseLink(self, h, e);
    if (KWGeoLinkHasFailed()) return;
    auto* entity = reinterpret_cast<KWGeoInstanceEntity*>(self);
    const KWDataExtent extent = GetGeoLinkObjectExtent();
    // The count is bounded before InstanceBytes is used. The draws trust this check: both take
    // m_PrimitiveCount as it stands and read that many triangles' vertices.
    if (entity->m_PrimitiveCount > 0xFFFFFFu || !extent.Contains(entity, InstanceBytes(entity)))
        KWGeoLinkFailed("an instance entity's %u vertices lie outside its part", entity->m_PrimitiveCount + 2);
    else if (entity->m_Texture >= h->m_TextureCount)
        KWGeoLinkFailed("an instance entity names texture %u of %u", entity->m_Texture, h->m_TextureCount);
    // Rejected after its parts linked: they are unlinked now (nothing unlinks it later).
    if (KWGeoLinkHasFailed()) KWGeoBaseEntity::BaseUnlink(self, h, e);
}

// Draws the strip once, at once, under an identity world matrix.
void InstanceDraw(KWGeoCommonObject* self, void*, uint32_t)
{
    if (!g_Device || !g_Display) return;
    auto* entity = reinterpret_cast<KWGeoInstanceEntity*>(self);
    RS(RS_ZWRITEENABLE, 0);
    RS(RS_ALPHATESTENABLE, 1);
    RS(RS_ALPHABLENDENABLE, 1);
    TSS(0, TSS_COLORARG1, TA_TEXTURE);
    TSS(0, TSS_COLORARG2, TA_DIFFUSE);
    TSS(0, TSS_ALPHAARG1, TA_TEXTURE);
    TSS(0, TSS_ALPHAARG2, TA_DIFFUSE);
    SetBlendStates(entity->m_BlendMode);
    ApplyTexture(GetCurrentGeoImage(), entity->m_Texture);
    // The identity matrix means the stored vertices are already world positions. UpdateMatrices
    // has to come after the world matrix is set and before the draw, or the draw would use
    // matrices derived from the previous world.
    SetWorldMatrix(KWMatrix::Identity());
    g_Display->UpdateMatrices();
    if (g_Display->m_UseShaders)
        g_Display->SelectShader(5);
    else
        SetColouredMeshDeclaration();
    g_Display->CountDrawCall();
    // The vertices are read straight from the object, m_PrimitiveCount + 2 of them. Direct3D 9
    // drops the stream 0 binding after such a draw, so a later buffered draw binds its stream
    // again, as DrawBatch does.
    CheckResult(g_Device->DrawPrimitiveUP(PT_TRIANGLESTRIP, entity->m_PrimitiveCount, entity->m_Vertices,
                                          KWGeoInstanceEntity::kVertexSize));
}

}  // namespace

// The placement of one instance: its own matrix, or scale, then Rz Ry Rx (row vectors),
// then the position.
KWMatrix KWGeoInstanceEntity::InstanceMatrix(const KWQuadInstance& r)
{
    // A record with its own matrix uses it whole; its angles, scale and position are then ignored.
    if (r.m_MatrixOn) return r.m_Matrix;
    const float sx = std::sin(r.m_Angles.x), cx = std::cos(r.m_Angles.x);
    const float sy = std::sin(r.m_Angles.y), cy = std::cos(r.m_Angles.y);
    const float sz = std::sin(r.m_Angles.z), cz = std::cos(r.m_Angles.z);
    KWMatrix m;
    // Each row is where one object axis ends up. With only z at 90 degrees, row 0 is (0, 1, 0) and
    // row 1 is (-1, 0, 0), so x turns to y.
    const float rows[3][3] = {{cy * cz, sx * sy * cz + cx * sz, sx * sz - cx * sy * cz},
                              {-cy * sz, cx * cz - sx * sy * sz, sx * cz + cx * sy * sz},
                              {sy, -sx * cy, cx * cy}};
    const float scale[3] = {r.m_Scale.x, r.m_Scale.y, r.m_Scale.z};
    for (int i = 0; i < 3; ++i) {
        // Scaling a whole row scales along the object's own axis, before the rotation. With x
        // scale 2 and z at 90 degrees, point (1, 0, 0) lands at (0, 2, 0) plus the position.
        const float s = r.m_ScaleOn ? scale[i] : 1.0f;
        for (int j = 0; j < 3; ++j) m.m[i][j] = s * rows[i][j];
        m.m[i][3] = 0.0f;
    }
    m.m[3][0] = r.m_Position.x;
    m.m[3][1] = r.m_Position.y;
    m.m[3][2] = r.m_Position.z;
    m.m[3][3] = 1.0f;
    return m;
}

void KWGeoInstanceEntity::DrawBatch(KWQuadBatch& batch)
{
    if (!g_Device || !g_Display) return;
    KWEffectsSys* source = batch.m_pSource;
    KWGeoFile* file = source ? source->m_Definition.m_pFile : nullptr;
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    // The holder gets the whole object, header fields included, as the source range for its vertex
    // buffer. A batch without a holder has no buffer; the states below are still set, but no
    // instance is drawn.
    if (batch.m_pHolder) {
        const auto* begin = reinterpret_cast<const uint8_t*>(this);
        batch.m_pHolder->Create(this, {begin, begin + InstanceBytes(this)});
    }
    PCDeviceVertexBuffer* buffer = batch.m_pHolder ? batch.m_pHolder->m_pBuffer : nullptr;
    CheckResult(g_Device->SetStreamSource(0, buffer, 0, kVertexSize));
    CheckResult(g_Device->SetIndices(nullptr));

    RS(RS_ALPHATESTENABLE, 1);
    RS(RS_ALPHABLENDENABLE, 1);
    RS(RS_CULLMODE, kCullNone);
    // The stage multiplies its two colour arguments and scales the result by four: 0.5 times 0.5
    // gives 1.0. Alpha is scaled by two. Both operations are set to lower scales again at the end
    // of the method.
    TSS(0, TSS_COLOROP, TOP_MODULATE4X);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE2X);
    TSS(0, TSS_COLORARG2, TA_DIFFUSE);
    TSS(0, TSS_ALPHAARG2, TA_DIFFUSE);
    SetBlendStates(m_BlendMode);
    ApplyTexture(image, m_Texture);
    const bool shaders = g_Display->m_UseShaders != 0;
    if (shaders) {
        g_Display->SelectShader(5);
        SetScrollUV({0, 0, 0, 0});
    } else {
        SetColouredMeshDeclaration();
    }
    CheckResult(g_Device->SetTexture(1, nullptr));
    TSS(1, TSS_COLOROP, TOP_DISABLE);
    TSS(1, TSS_ALPHAOP, TOP_DISABLE);

    // A local-space source wrote emitter-space positions: its batch matrix places them.
    const bool ownMatrix = batch.m_HasMatrix && source && source->IsLocalSpace();
    const KWTransforms& t = g_Transforms;
    const KWMatrix viewProjection = t.View * t.Projection;
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (buffer && batch.m_Records) {
        // What every instance draws with alike is set once, before the first draw.
        if (shaders) {
            SetGlobalAmbient(kWhite);
        } else {
            CheckResult(g_Device->SetTransform(TS_WORLD, t.World));
            SetFixedAmbient(1.0f, 1.0f, 1.0f, 1.0f);
        }
        const KWQuadInstance* records = batch.Instances();
        for (uint32_t i = 0; i < batch.m_Records; ++i) {
            const KWQuadInstance& r = records[i];
            KWMatrix m = InstanceMatrix(r);
            // With row vectors the instance's own placement applies first and the batch matrix
            // second. Swapping the factors would turn and scale the instances' positions wrongly.
            if (ownMatrix) m = m * batch.m_Matrix;
            const float colour[4] = {r.m_Colour.x, r.m_Colour.y, r.m_Colour.z, r.m_Colour.w};
            if (shaders) {
                const KWMatrix wvp = m * viewProjection;
                CheckResult(g_Device->SetVertexShaderConstantF(0, &wvp.m[0][0], 4));
                SetGlobalDiffuse(colour);
            } else {
                // The fixed-function path folds the instance's placement into the view transform,
                // which is why the world transform is set only once, before the loop.
                CheckResult(g_Device->SetTransform(TS_VIEW, m * t.View));
                SetFixedColour(colour[0], colour[1], colour[2], colour[3]);
            }
            g_Display->CountDrawCall();
            CheckResult(g_Device->DrawPrimitive(PT_TRIANGLESTRIP, 0, m_PrimitiveCount));
        }
    }
    // The batch is used up here even when there was no buffer to draw from, so the next frame's
    // records start from zero.
    batch.m_Records = 0;
    TSS(0, TSS_COLOROP, TOP_MODULATE2X);
    TSS(0, TSS_ALPHAOP, TOP_MODULATE);
}

const KWGeoEntityOps KWGeoInstanceEntity::s_Ops =
    KWGeoBaseEntity::BaseOpsWith({&InstanceLink, &KWGeoBaseEntity::BaseUnlink, &InstanceDraw,
                                  &KWGeoBaseEntity::BaseGetData});
const KWClassRecord KWGeoInstanceEntity::s_Class = {&KWGeoBaseEntity::s_Class, "KWGeoInstanceEntity", 132, nullptr,
                                                    &KWGeoInstanceEntity::s_Ops};

bool KWGeoInstanceEntity::Install(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_Class);
}
