/*
 * Simulates ripples on a rectangular grid of heights and copies the result into the vertices of
 * the owning item's deformable entity. CreateGrid has to succeed first: it sets m_Ready, which
 * Update, UpdateMesh and DisturbSurface test before they touch the buffers. Update turns frame
 * time into whole StepRipples calls through m_Phase, then has UpdateMesh write the current heights
 * out. The two height buffers trade roles when m_Current flips, and DisturbSurface edits the
 * current one, so a push spreads from the next step on.
 */
#include "Kordwell/physics/KWPFluid.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoFluidBlock.h"
#include "Kordwell/world/KWItem.h"

#include <cmath>
#include <cstring>
#include <new>

const KWClassRecord KWPFluid::s_Class = {&KWItemPhysicsExt::s_Class, "KWPFluid", sizeof(KWPFluid), &KWPFluid::Create,
                                         nullptr};

KWPFluid::KWPFluid() = default;

KWPFluid::~KWPFluid() { FreeGrid(); }

void* KWPFluid::Create()
{
    void* mem = MemAlloc(sizeof(KWPFluid));
    return mem ? new (mem) KWPFluid() : nullptr;
}

// Nulls the pointers after freeing, since both CreateGrid and the destructor come through here.
void KWPFluid::FreeGrid()
{
    MemFree(m_pNormals);
    MemFree(m_pHeights[0]);
    MemFree(m_pHeights[1]);
    m_pNormals = nullptr;
    m_pHeights[0] = m_pHeights[1] = nullptr;
}

KWGeoEntity* KWPFluid::OwnerEntity() const
{
    if (!m_pOwner) return nullptr;
    KWGeoEntityEntry* entry = m_pOwner->m_GeoRef.GetEntity();
    if (!entry) return nullptr;
    auto* entity = entry->m_Entry.Target<KWGeoBaseEntity>();
    return entity && entity->IsKindOf(&KWGeoEntity::s_Class) ? reinterpret_cast<KWGeoEntity*>(entity) : nullptr;
}

bool KWPFluid::CreateGrid(int32_t columns, int32_t rows, float d, float c, float mu, bool withNormals)
{
    m_Ready = 0;
    m_Spacing = d;
    m_Columns = columns;
    m_Rows = rows;
    // Step length in seconds. Update also scales its step count by m_Rate, so a rate of 2 gives
    // twice as many steps of 1/120 each; set the rate before this call, as the coefficients are
    // not recomputed later.
    const float t = 1.0f / (60.0f * m_Rate);
    // The grid comes from level data: refuse empty grids and sizes the heap cannot hold.
    FreeGrid();
    if (columns < 1 || rows < 1) return false;
    const uint64_t cells = uint64_t(columns) * uint64_t(rows);
    const uint64_t heightBytes = cells * sizeof(float), normalBytes = cells * sizeof(Normal);
    // Tested in this order because normalBytes can wrap only for cell counts whose heightBytes,
    // four bytes a cell, has already failed.
    if (heightBytes > UINT32_MAX || (withNormals && normalBytes > UINT32_MAX)) return false;
    m_pHeights[0] = static_cast<float*>(MemAlloc(uint32_t(heightBytes)));
    m_pHeights[1] = static_cast<float*>(MemAlloc(uint32_t(heightBytes)));
    if (withNormals) m_pNormals = static_cast<Normal*>(MemAlloc(uint32_t(normalBytes)));
    if (!m_pHeights[0] || !m_pHeights[1] || (withNormals && !m_pNormals)) {
        FreeGrid();
        return false;
    }

    // The three coefficients satisfy self + previous + 4 x neighbours = 1, so a flat surface stays
    // at its level. With f = 0.1 and m = 0 they are 1.6, -1 and 0.1.
    const float f = (t * t * c * c) / (d * d);
    const float m = t * mu;
    const float s = 1.0f / (m + 2.0f);
    m_CoeffSelf = (4.0f - 8.0f * f) * s;
    m_CoeffPrev = (m - 2.0f) * s;
    m_CoeffNeighbours = 2.0f * f * s;

    KWGeoEntity* entity = OwnerEntity();
    // A mismatch from here on leaves the buffers allocated but m_Ready at 0; the next CreateGrid
    // or the destructor frees them.
    if (!entity || !(entity->m_Entity.m_Flags & KWGeoEntity::kFlagDeformable)) return false;
    const auto* block = static_cast<const KWGeoFluidBlock*>(entity->FindBlock(KWGeoFluidBlock::kKind));
    if (!block || block->m_CellCount != cells) return false;

    float level = 0.0f;
    if (const uint8_t* v = entity->Vertices(); v && entity->VertexCount()) std::memcpy(&level, v + 4, 4);
    for (uint64_t i = 0; i < cells; ++i) m_pHeights[0][i] = m_pHeights[1][i] = level;
    if (withNormals)
        for (uint64_t i = 0; i < cells; ++i) m_pNormals[i] = {0.0f, 1.0f, 0.0f};
    m_Current = 0;
    m_HasNormals = withNormals ? 1 : 0;
    m_Ready = 1;
    return true;
}

void KWPFluid::StepRipples()
{
    const int32_t w = m_Columns;
    const float* z = CurrentHeights();
    float* p = PreviousHeights();
    const float k1 = m_CoeffSelf, k2 = m_CoeffPrev, k3 = m_CoeffNeighbours;
    // Border cells are never written, so they hold the initial level and the four neighbour reads
    // stay inside the grid.
    for (int32_t row = 1; row < m_Rows - 1; ++row) {
        // Each previous height is read only for its own cell, so the new one can overwrite it
        // without a third buffer.
        for (int32_t i = row * w + 1, end = row * w + w - 1; i < end; ++i)
            p[i] = k2 * p[i] + k1 * z[i] + k3 * (z[i - w] + z[i + w] + z[i - 1] + z[i + 1]);
    }
    m_Current = 1 - m_Current;
    if (!m_HasNormals) return;
    const float* h = CurrentHeights();
    for (int32_t row = 1; row < m_Rows - 1; ++row) {
        for (int32_t i = row * w + 1, end = row * w + w - 1; i < end; ++i) {
            // Central difference over two cells: heights 1 on the left and 0 on the right at
            // spacing 0.5 give (1, 1, 0), leaning downhill.
            KWVector n{h[i - 1] - h[i + 1], 2.0f * m_Spacing, h[i - w] - h[i + w], 0.0f};
            const float len = Length3(n);
            if (len > 1e-5f) n = n * (1.0f / len);
            m_pNormals[i] = {n.x, n.y, n.z};
        }
    }
}

bool KWPFluid::Update()
{
    if (!m_Ready) return false;
    if (!(m_Flags & FLAG_SUSPENDED)) {
        m_Phase += g_FrameRate.frameFactor * m_Rate;
        // The fraction carries over: 0.4 plus an advance of 1.3 runs one step and leaves 0.7.
        while (m_Phase >= 1.0f) {
            m_Phase -= 1.0f;
            StepRipples();
        }
    }
    UpdateMesh();
    return true;
}

void KWPFluid::UpdateMesh()
{
    if (!m_Ready) return;
    KWGeoEntity* entity = OwnerEntity();
    if (!entity) return;
    KWGeoBaseEntity* base = &entity->m_Entity;
    // Items keep no draw instance of their own here: the entity's lock chooses the
    // buffer it hands out for the instance word 0.
    auto* vertices = static_cast<uint8_t*>(base->GetVertexBuffer(0, 1));
    if (!vertices) return;
    const auto* block = static_cast<const KWGeoFluidBlock*>(entity->FindBlock(KWGeoFluidBlock::kKind));
    if ((base->m_Flags & KWGeoEntity::kFlagDeformable) && block) {
        const float* h = CurrentHeights();
        const uint32_t cells = block->m_CellCount;
        for (uint32_t i = 0; i < cells; ++i) {
            uint8_t* v = vertices + size_t(block->CellVertex(i)) * KWGeoEntity::kVertexSize;
            std::memcpy(v + 4, &h[i], 4);
            if (m_HasNormals) std::memcpy(v + 12, &m_pNormals[i], sizeof(Normal));
        }
        // Runs after the cells so that duplicates receive this frame's data. The first 16 bytes
        // hold the position and the normal's x, the next 8 its y and z.
        for (uint32_t i = 0, n = block->PairCount(); i < n; ++i) {
            uint16_t source, destination;
            block->Pair(i, &source, &destination);
            const uint8_t* from = vertices + size_t(source) * KWGeoEntity::kVertexSize;
            uint8_t* to = vertices + size_t(destination) * KWGeoEntity::kVertexSize;
            std::memmove(to, from, 16);
            if (m_HasNormals) std::memmove(to + 16, from + 16, 8);
        }
    }
    base->ReleaseVertexBuffer(0);
}

bool KWPFluid::DisturbSurface(int32_t x, int32_t y, float depth, float falloff)
{
    if (!m_Ready || x <= 0 || x >= m_Columns - 1 || y <= 0 || y >= m_Rows - 1) return false;
    float* h = CurrentHeights();
    const int32_t w = m_Columns;
    h[y * w + x] -= depth;
    const float side = depth * falloff;
    // Neighbours on the border are skipped: at x = 1 the left column is 0, which must keep its
    // level.
    const bool up = y > 1, down = y < m_Rows - 2, left = x > 1, right = x < m_Columns - 2;
    if (up) {
        if (left) h[(y - 1) * w + x - 1] -= side;
        h[(y - 1) * w + x] -= side;
        if (right) h[(y - 1) * w + x + 1] -= side;
    }
    if (left) h[y * w + x - 1] -= side;
    if (right) h[y * w + x + 1] -= side;
    if (down) {
        if (left) h[(y + 1) * w + x - 1] -= side;
        h[(y + 1) * w + x] -= side;
        if (right) h[(y + 1) * w + x + 1] -= side;
    }
    return true;
}
