/*
 * Turns live particles into quads in the display's sprite batch, or into mesh instances or
 * separate mesh draws. Draw picks one path from the system's mode and the pass. Both quad paths
 * use the shared billboard matrix that Draw has just rebuilt: they fill a request, reserve
 * vertices, write the live particles without gaps and hand back the unwritten count. A slot is
 * live while its lifeStep is not zero, and the writing loops skip the rest. The mesh path writes
 * records into the view's quad batch list, or changes the global render state and world matrix per
 * particle and resets them after the last draw.
 */
#include "Kordwell/render/KWParticleSys.h"

#include <cstring>
#include <new>

#include "Kordwell/render/PCDrawRecord.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWParticleUpdater.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoParticle.h"

// Shared by all systems and valid for the view it was last built from, so it has to be rebuilt
// before quads are written for another view.
KWMatrix KWParticleSys::s_Billboard = KWMatrix::Identity();

// KWParticleSysManager can make a system from a record like this alone, through its Create entry.
const KWClassRecord KWParticleSys::s_Class = {&KWBaseParticleSys::s_Class, "KWParticleSys",
                                              int32_t(sizeof(KWParticleSys)), &KWParticleSys::Create, nullptr};

// The result is untyped and the manager casts it straight to KWBaseParticleSys, so that base has
// to stay at the start of the object. Null when the allocation fails.
void* KWParticleSys::Create()
{
    void* mem = MemAlloc(sizeof(KWParticleSys));
    return mem ? new (mem) KWParticleSys : nullptr;
}

namespace {

// Corner (right, up) and texture coordinates of the four vertices of a quad.
struct Corner {
    // right and up count in half sizes, so the particle's full size is halved before use.
    float right, up, u, v;
};
// Bottom left, top left, bottom right, top right: a zigzag, not a walk round the edge. Texture v
// runs downward, so up -1 goes with v 1.
constexpr Corner kCorners[4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};

// The diffuse word (alpha, red, green, blue from high to low) of a packed colour
// (bytes red, green, blue, alpha in memory order).
uint32_t Diffuse(uint32_t packed)
{
    // Red and blue change places while green and alpha stay: 0x80ff4020 (red 0x20, blue 0xff)
    // becomes 0x802040ff.
    const uint32_t r = packed & 0xff, g = (packed >> 8) & 0xff, b = (packed >> 16) & 0xff, a = packed >> 24;
    return a << 24 | r << 16 | g << 8 | b;
}

void WriteVertex(uint8_t* v, const KWVector& position, uint32_t diffuse, float u, float tv)
{
    // Takes x, y and z and drops w. Bytes 12 to 23 of the vertex are left untouched.
    std::memcpy(v, &position.x, 12);
    std::memcpy(v + 24, &diffuse, 4);
    std::memcpy(v + 28, &u, 4);
    std::memcpy(v + 32, &tv, 4);
}

// A camera-facing quad without rotation.
void WriteFacingQuad(uint8_t* v, const KWVector& centre, float sizeX, float sizeY, uint32_t packed,
                     const KWMatrix& billboard)
{
    const uint32_t diffuse = Diffuse(packed);
    for (int c = 0; c < 4; ++c) {
        // A size of 2 puts the corners at -1 and 1 around the centre.
        const KWVector corner{kCorners[c].right * sizeX * 0.5f, kCorners[c].up * sizeY * 0.5f, 0.0f, 0.0f};
        KWVector offset;
        // A direction transform, so the offset is turned but not moved; the centre is added
        // afterwards.
        Vec3TransformNormal(&offset, &corner, &billboard);
        WriteVertex(v + c * KWParticleSys::kVertexSize, centre + offset, diffuse, kCorners[c].u, kCorners[c].v);
    }
}

// Quads go into the display's sprite batch (kind 1), a record at a time.
constexpr int32_t kSpriteBatch = 1;
// Null when there is no display or no room was given. Callers then write nothing and skip
// EndQuads; after a non-null result they must call it.
void* BeginQuads(const PCDrawRecord& request)
{
    return g_Display ? g_Display->BeginBatchRecord(kSpriteBatch, request) : nullptr;
}
// unwritten counts vertices, not quads.
void EndQuads(int32_t unwritten)
{
    if (g_Display) g_Display->EndBatchRecord(kSpriteBatch, unwritten);
}

// The orientation angles of a mesh particle whose forward axis follows its travel.
KWMatrix TravelBasis(const KWParticle& p)
{
    // The direction comes from two stored positions, not from the velocity.
    KWMatrix m = KWMatrix::Identity();
    m.SetBasisFromDirection(p.position - p.previous, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
    return m;
}

}  // namespace

void KWParticleSys::BuildBillboardMatrix()
{
    s_Billboard = g_Transforms.View.Inverse();
    s_Billboard.SetRow(3, {0.0f, 0.0f, 0.0f, 1.0f});
}

void KWParticleSys::Draw(int pass)
{
    KWGeoFileHeader* image = m_Definition.m_pFile ? m_Definition.m_pFile->GetImage() : nullptr;
    if (!image || m_LiveCount <= 0) return;
    // A system with sorted pass 2 draws when pass is 1, one with sorted pass 7 when pass is 0; the
    // other call does nothing.
    if (m_UsesUpdater) {
        // Once a frame: in the sorted pass when the view has one of that number.
        if (pass != (m_SortedPass <= 4 ? 1 : 0)) return;
        BuildBillboardMatrix();
        DrawByType(image);
        return;
    }
    if (m_MeshKind) {
        if (pass != 0) return;
        SetCurrentGeoImage(image);
        DrawMeshes(image);
        return;
    }
    if (pass != 1) return;
    BuildBillboardMatrix();
    // Built here once for the whole system; WriteSpriteQuad reads it for each particle, and only
    // in local space.
    if (m_LocalSpace) m_EmitterRotation = KWMatrix::FromRotation(m_EmitterAngles, KW_EULER_ZYX);
    DrawSprites(image);
}

void KWParticleSys::FillRequest(PCDrawRecord* r, int32_t vertices, void* texture) const
{
    // Clears the whole record first, so that a field set neither by Init nor below is zero.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->Init();
    r->m_Kind = PCDrawRecord::kQuads;
    r->m_Primitive = 0;
    // Additive wins when both flags are set; 32 is the blend when neither is.
    r->m_Blend = (m_Flags & KWGeoParticle::kBlendAdditive) ? 8 : (m_Flags & KWGeoParticle::kBlendSubtractive) ? 16 : 32;
    r->m_VertexCount = vertices;
    r->m_ShaderType = 5;
    r->m_Fog = m_ZoneLit;
    // The fog values are copied only for exactly 1. The zone's array is ordered start, end, far
    // amount, near amount.
    if (m_ZoneLit == 1) {
        r->m_FogColour = m_ZoneFogColour;
        r->m_FarAmount = m_ZoneFog[2];
        r->m_NearAmount = m_ZoneFog[3];
        r->m_FogStart = m_ZoneFog[0];
        r->m_FogEnd = m_ZoneFog[1];
    }
    r->m_pTexture = static_cast<KWTexture*>(texture);
    // The vertices are written in world space, so the transform holds no world part and the world
    // matrix is identity.
    MatrixMultiply(&r->m_Transform, &g_Transforms.View, &g_Transforms.Projection);
    r->m_World = KWMatrix::Identity();
}

void KWParticleSys::DrawSprites(KWGeoFileHeader* image)
{
    const KWGeoParticle* d = ResolveDefinition();
    if (!d || !g_Display || !m_pPool) return;
    const int32_t textures = d->m_TextureCount;
    // No texture and one texture both take a single request; with none, the texture pointer stays
    // null.
    const int32_t requests = textures < 2 ? 1 : textures;
    for (int32_t t = 0; t < requests; ++t) {
        int32_t count;
        KWTexture* texture = nullptr;
        if (textures < 2) {
            // An upper bound that may include dead slots; the surplus is handed back at EndQuads.
            count = m_SlotsUsed;
            // With a single texture, slot 0's code stands for the whole system.
            if (textures == 1) texture = image->GetTexture(m_pPool[0].code);
        } else {
            count = 0;
            // With several textures the live particles of this one are counted exactly, so a
            // texture nobody uses makes no request.
            for (int32_t i = 0; i < m_SlotsUsed; ++i)
                if (m_pPool[i].lifeStep != 0.0f && m_pPool[i].code == d->Texture(t)) ++count;
            texture = image->GetTexture(d->Texture(t));
        }
        if (count <= 0) continue;
        PCDrawRecord request;
        FillRequest(&request, 4 * count, texture);
        auto* vertices = static_cast<uint8_t*>(BeginQuads(request));
        // A refused reservation loses only this texture's particles; the next texture is still
        // tried.
        if (!vertices) continue;
        int32_t written = 0;
        for (int32_t i = 0; i < m_SlotsUsed && written < 4 * count; ++i) {
            const KWParticle& p = m_pPool[i];
            if (p.lifeStep == 0.0f || (textures >= 2 && p.code != d->Texture(t))) continue;
            WriteSpriteQuad(&p, vertices + size_t(written) * kVertexSize);
            written += 4;
        }
        // With one texture, 10 used slots and 7 live particles, 40 vertices are reserved, 28
        // written and 12 handed back.
        EndQuads(4 * count - written);
    }
}

void KWParticleSys::WriteSpriteQuad(const KWParticle* p, uint8_t* vertices) const
{
    KWVector centre = p->position;
    // Local particles are stored relative to the emitter: turn by its rotation first, then add its
    // position. World particles are used as they are.
    if (m_LocalSpace) {
        KWVector turned;
        Vec3TransformNormal(&turned, &centre, &m_EmitterRotation);
        centre = {turned.x + m_EmitterPosition.x, turned.y + m_EmitterPosition.y, turned.z + m_EmitterPosition.z,
                  centre.w};
    }
    const bool rotating = (m_Flags & KWGeoParticle::kRotatingMask) != 0;
    KWMatrix rotation;
    if (rotating) rotation = KWMatrix::FromRotation({p->angles.x, p->angles.y, p->angles.z, 0.0f}, KW_EULER_ZXY);
    const uint32_t diffuse = Diffuse(p->packedColour);
    for (int c = 0; c < 4; ++c) {
        KWVector corner{kCorners[c].right * p->size.x * 0.5f, kCorners[c].up * p->size.y * 0.5f, 0.0f, 0.0f};
        // The particle's own rotation comes before the billboard turn, so it spins relative to the
        // camera's axes and not the world's.
        if (rotating) {
            KWVector turned;
            Vec3TransformNormal(&turned, &corner, &rotation);
            corner = turned;
        }
        KWVector offset;
        Vec3TransformNormal(&offset, &corner, &s_Billboard);
        const KWVector position{centre.x + offset.x, centre.y + offset.y, centre.z + offset.z, 0.0f};
        WriteVertex(vertices + c * kVertexSize, position, diffuse, kCorners[c].u, kCorners[c].v);
    }
}

void KWParticleSys::DrawByType(KWGeoFileHeader* image)
{
    if (!image) return;
    // The record type must be the one the updater allocated for this render type (see
    // CreateForType), since the pool is untyped and is simply cast. Other types draw nothing.
    switch (m_RenderType) {
    case 1: DrawUpdaterRecords<KWParticleType1>(image); break;
    case 3: DrawUpdaterRecords<KWParticleType3>(image); break;
    case 4: DrawUpdaterRecords<KWParticleType4>(image); break;
    default: break;
    }
}

template <typename Record>
void KWParticleSys::DrawUpdaterRecords(KWGeoFileHeader* image)
{
    const KWGeoParticle* d = ResolveDefinition();
    auto* records = m_pUpdater ? static_cast<const Record*>(m_pUpdater->m_pParticles) : nullptr;
    if (!d || !g_Display || !records || m_SlotsUsed <= 0) return;
    // A definition without textures draws untextured quads.
    KWTexture* texture = d->m_TextureCount > 0 ? image->GetTexture(records[0].code) : nullptr;
    PCDrawRecord request;
    // One request covers all used slots, under the texture of the first record.
    FillRequest(&request, 4 * m_SlotsUsed, texture);
    auto* vertices = static_cast<uint8_t*>(BeginQuads(request));
    if (!vertices) return;
    int32_t written = 0;
    for (int32_t i = 0; i < m_SlotsUsed; ++i) {
        const Record& p = records[i];
        // written moves on only for live records, so the vertices stay packed and the unwritten
        // ones all lie at the end.
        if (p.lifeStep == 0.0f) continue;
        WriteFacingQuad(vertices + size_t(written) * kVertexSize, p.position, p.size.x, p.size.y, p.packedColour,
                        s_Billboard);
        written += 4;
    }
    EndQuads(4 * m_SlotsUsed - written);
}

void KWParticleSys::DrawMeshes(KWGeoFileHeader* image)
{
    if (!m_pPool || m_PoolSize <= 0) return;
    // The whole system draws one entity, the one named by slot 0.
    const HashCode code = m_pPool[0].code;
    const KWGeoEntityEntry* entry = image->FindEntity(code);
    const KWGeoParticle* d = ResolveDefinition();
    if (!entry || !d) return;
    if (m_MeshKind == 1) {
        KWWnd* view = GetCurrentView();
        KWQuadBatchList* list = view ? view->GetQuadBatchList() : nullptr;
        if (!list) return;
        // Instance positions are relative to this matrix: in local space it carries the emitter's
        // position, otherwise the positions are already in the world and the translation is zero.
        KWMatrix own = m_EmitterMatrix;
        own.SetRow(3, m_LocalSpace ? KWVector{m_EmitterPosition.x, m_EmitterPosition.y, m_EmitterPosition.z, 1.0f}
                                   : KWVector{0.0f, 0.0f, 0.0f, 1.0f});
        int32_t i = 0;
        int32_t remaining = m_LiveCount;
        // A batch holds at most 199 records: larger systems reserve in chunks.
        while (remaining > 0) {
            // 450 live particles go out as 199, 199 and 52.
            const uint32_t chunk = uint32_t(remaining < int32_t(kBatchChunk) ? remaining : int32_t(kBatchChunk));
            auto* out = static_cast<uint8_t*>(list->Reserve(this, code, 0, chunk));
            if (!out) return;
            list->SetMatrix(&own.m[0][0]);
            uint32_t written = 0;
            // i is not reset between chunks, so the next chunk goes on at the slot where this one
            // stopped.
            for (; i < m_PoolSize && written < chunk; ++i) {
                const KWParticle& p = m_pPool[i];
                if (p.lifeStep == 0.0f) continue;
                KWVector angles;
                if (m_MeshOrientation == 1)
                    angles = {-p.angles.x, -p.angles.y, 0.0f, 0.0f};
                else if (d->m_Flags2 & KWGeoParticle::kFaceTravel)
                    angles = TravelBasis(p).ToRotation(KW_EULER_ZYX);
                else
                    angles = {-p.angles.x, -p.angles.y, -p.angles.z, 0.0f};
                // Particle colours count 128 as full, which becomes 1.0 here.
                const KWVector colour = p.colour * (1.0f / 128.0f);
                uint8_t* r = out + size_t(written) * kInstanceRecordSize;
                std::memcpy(r, &p.size, 16);
                std::memcpy(r + 16, &angles, 16);
                std::memcpy(r + 32, &p.position, 16);
                std::memcpy(r + 48, &colour, 16);
                r[128] = 1;
                r[129] = 0;
                ++written;
            }
            // Fewer live slots than m_LiveCount promised: the records left over go back.
            if (written < chunk) list->GiveBack(chunk - written);
            // Subtracts the chunk, not the number written, so the loop ends even when the pool
            // runs out of live slots early.
            remaining -= int32_t(chunk);
        }
        return;
    }
    auto* entity = entry->m_Entry.Target<KWGeoBaseEntity>();
    if (m_MeshKind != 2 || !entity) return;
    // The loop below overwrites these globals for every particle it draws, so they are kept here
    // and put back after it.
    const KWRenderState savedParent = g_ParentRenderState;
    const KWRenderState savedCurrent = g_CurrentRenderState;
    const KWMatrix savedWorld = g_Transforms.World;
    KWMatrix emitter = KWMatrix::Identity();
    if (m_LocalSpace) {
        emitter = KWMatrix::FromRotation(m_EmitterAngles, KW_EULER_ZYX);
        emitter.SetRow(3, {m_EmitterPosition.x, m_EmitterPosition.y, m_EmitterPosition.z, 1.0f});
    }
    KWMatrix camera = KWMatrix::Identity();
    // The camera's rotation without its position, shared by all particles; their own angles are
    // not used in this orientation.
    if (m_MeshOrientation == 1) {
        camera = g_Transforms.View.Inverse();
        camera.SetRow(3, {0.0f, 0.0f, 0.0f, 1.0f});
    }
    uint32_t j = 0;
    // j counts the live particles and picks a mesh cache for each. When the caches run out, the
    // remaining particles are not drawn.
    for (int32_t i = 0; i < m_PoolSize && j < m_MeshCacheCount; ++i) {
        const KWParticle& p = m_pPool[i];
        if (p.lifeStep == 0.0f) continue;
        for (int c = 0; c < 4; ++c) g_ParentRenderState.colour[c] = (&p.colour.x)[c] / 128.0f;
        g_ParentRenderState.flags |= 0x6;
        KWRenderState::SetCurrent(&m_Params);
        KWMatrix m;
        if (m_MeshOrientation == 1)
            m = camera;
        else if (d->m_Flags2 & KWGeoParticle::kFaceTravel)
            m = TravelBasis(p);
        else
            m = KWMatrix::FromRotation({-p.angles.x, -p.angles.y, -p.angles.z, 0.0f}, KW_EULER_YXZ);
        // Scaling the rows stretches the mesh along its own axes before it is turned.
        const float scale[3] = {p.size.x, p.size.y, p.size.z};
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) m.m[row][c] *= scale[row];
        m.SetRow(3, {p.position.x, p.position.y, p.position.z, 1.0f});
        // The emitter's matrix is on the right, so it applies after the particle's own placement.
        if (m_LocalSpace) m = m * emitter;
        SetWorldMatrix(m);
        if (g_Display) g_Display->UpdateMatrices();
        entity->m_Base.Draw(m_pMeshCaches[j].m_pCaches, 0);
        ++j;
    }
    // Written directly, so the change has to be flagged before UpdateMatrices.
    g_Transforms.World = savedWorld;
    g_Transforms.WorldChanged = 1;
    if (g_Display) g_Display->UpdateMatrices();
    g_ParentRenderState = savedParent;
    g_CurrentRenderState = savedCurrent;
    // Applied on top of the restored copy: whatever the parent held before, it leaves here with
    // white colour and bits 0x6 clear.
    g_ParentRenderState.flags &= uint16_t(~0x6u);
    for (float& c : g_ParentRenderState.colour) c = 1.0f;
}
