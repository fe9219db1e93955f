/*
 * Hands out room for instance records and later draws what was gathered. Reserve picks or opens a
 * batch and remembers it as the last one used, which GiveBack and SetMatrix then act on, so both
 * must follow their own Reserve before another caller reserves. Entries in use form a prefix of
 * the array; Draw empties that prefix and ages the entries behind it, whose memory is kept for
 * reuse.
 */
#include "Kordwell/render/KWQuadBatchList.h"

#include "Kordwell/pc/PCVertexBuffer.h"
#include "Kordwell/render/KWEffectsSys.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cstring>

KWQuadBatchList::KWQuadBatchList() { SetUp(); }

KWQuadBatchList::~KWQuadBatchList() { ReleaseAll(); }

void KWQuadBatchList::SetUp()
{
    // Zeroed entries have no memory and no holder; Reserve creates both on first use.
    KWQuadBatch empty{};
    m_Batches.SetCount(0);
    m_Batches.AppendCopies(empty, kBatchLimit);
    m_InUse = 0;
    m_pLast = nullptr;
    // Without the 64 entries the list takes nothing (the next Reserve tries again).
    m_Limit = m_Batches.GetCount() == kBatchLimit ? kBatchLimit : 0;
    m_ListSize = m_Limit;
}

bool KWQuadBatchList::Matches(const KWQuadBatch& b, KWEffectsSys* source, HashCode hash, uint32_t owner) const
{
    // A batch with its own matrix is refused, since that matrix would also move the new records.
    return b.m_EntityHash == hash && b.m_pSource == source && b.m_Owner == owner && !b.m_HasMatrix;
}

void* KWQuadBatchList::Reserve(KWEffectsSys* source, HashCode hash, uint32_t owner, uint32_t count)
{
    // The limit is 0 after ReleaseAll or a failed set-up, so the entries are built again here.
    if (m_Limit == 0) SetUp();
    if (m_Limit == 0) return nullptr;
    auto take = [&](KWQuadBatch* b) -> void* {
        void* at = b->m_pMemory + size_t(b->m_Records) * kRecordSize;
        b->m_Records += count;
        m_pLast = b;
        return at;
    };
    // The last batch is tried first, which spares the search for runs from one source. The 64-bit
    // sum keeps a huge count from wrapping: 150 + 49 = 199 fits, 150 + 50 does not.
    if (m_pLast && Matches(*m_pLast, source, hash, owner) && uint64_t(m_pLast->m_Records) + count <= kMaxRecords)
        return take(m_pLast);
    for (int32_t i = 0; i < m_InUse; ++i) {
        KWQuadBatch& b = m_Batches[i];
        if (Matches(b, source, hash, owner) && uint64_t(b.m_Records) + count <= kMaxRecords) return take(&b);
    }
    if (m_InUse >= m_Limit) return nullptr;
    // A batch's memory holds 200 records and it never holds more than 199.
    if (count > kMaxRecords) return nullptr;
    KWQuadBatch& b = m_Batches[m_InUse];
    if (!b.m_pMemory) {
        b.m_pMemory = static_cast<uint8_t*>(MemAlloc(kMemorySize));
        if (!b.m_pMemory) return nullptr;
        // Only fresh memory is cleared; a reused batch still holds records of earlier frames, so
        // callers must write each field they rely on.
        std::memset(b.m_pMemory, 0, kMemorySize);
    }
    // The holder is made for one entity (every instance entity has the same 36-byte
    // vertex layout).
    if (b.m_pHolder && b.m_HolderHash != hash) {
        delete b.m_pHolder;
        b.m_pHolder = nullptr;
    }
    if (!b.m_pHolder) {
        b.m_pHolder = new PCVertexBuffer;
        b.m_HolderHash = hash;
    }
    b.m_Owner = owner;
    b.m_EntityHash = hash;
    b.m_Records = count;
    b.m_Idle = kIdleDraws;
    b.m_HasMatrix = 0;
    b.m_pSource = source;
    ++m_InUse;
    m_pLast = &b;
    return b.m_pMemory;
}

void KWQuadBatchList::GiveBack(uint32_t count)
{
    if (!m_pLast) return;
    // Clamped at 0, because the unsigned subtraction would wrap to a huge record count.
    m_pLast->m_Records = count >= m_pLast->m_Records ? 0 : m_pLast->m_Records - count;
}

void KWQuadBatchList::SetMatrix(const float matrix[16])
{
    if (!m_pLast) return;
    std::memcpy(m_pLast->m_Matrix.m, matrix, sizeof(m_pLast->m_Matrix.m));
    m_pLast->m_HasMatrix = 1;
}

void KWQuadBatchList::BeginFrame()
{
    for (int32_t i = 0; i < m_InUse; ++i) m_Batches[i].m_Records = 0;
    m_InUse = 0;
    m_pLast = nullptr;
}

void KWQuadBatchList::DrawBatch(KWQuadBatch& batch)
{
    // The entity is looked up again at draw time through the source's file, so a batch without
    // source, file or entity draws nothing.
    KWGeoFile* file = batch.m_pSource ? batch.m_pSource->m_Definition.m_pFile : nullptr;
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    auto* entity = image ? image->GetEntityObject<KWGeoBaseEntity>(batch.m_EntityHash) : nullptr;
    // Only an instance entity knows how to draw a batch.
    if (entity && entity->IsKindOf(&KWGeoInstanceEntity::s_Class))
        reinterpret_cast<KWGeoInstanceEntity*>(entity)->DrawBatch(batch);
}

void KWQuadBatchList::Draw()
{
    // The entries in use were taken this frame: their countdown starts at the next draw,
    // so an entry goes after 32 draws that did not take it.
    const int32_t taken = m_InUse;
    for (int32_t i = 0; i < m_InUse; ++i) {
        KWQuadBatch& b = m_Batches[i];
        if (!b.m_Records) continue;
        DrawBatch(b);
        b.m_Records = 0;
        b.m_EntityHash = 0;
        b.m_pSource = nullptr;
    }
    m_InUse = 0;
    m_pLast = nullptr;
    for (int32_t i = taken; i < m_Batches.GetCount(); ++i) {
        KWQuadBatch& b = m_Batches[i];
        // An entry already at 0 has been freed or was never taken, and is left alone.
        if (b.m_Idle > 0 && --b.m_Idle == 0) FreeBatch(b);
    }
}

void KWQuadBatchList::FreeBatch(KWQuadBatch& b)
{
    MemFree(b.m_pMemory);
    b.m_pMemory = nullptr;
    delete b.m_pHolder;
    b.m_pHolder = nullptr;
    b.m_HolderHash = 0;
}

void KWQuadBatchList::ReleaseAll()
{
    for (int32_t i = 0; i < m_Batches.GetCount(); ++i) FreeBatch(m_Batches[i]);
    m_Batches.SetCount(0);
    m_InUse = 0;
    m_pLast = nullptr;
    // A zero limit tells the next Reserve to run SetUp.
    m_Limit = 0;
}
