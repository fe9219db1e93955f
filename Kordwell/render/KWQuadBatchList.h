#pragma once
// KWQuadBatchList: a window's quad batches. Mesh-particle systems whose mesh is a small
// instance entity reserve room for their instance records during the frame and write
// them; each batch gathers up to 199 instances of one entity from one source and is
// drawn by one pass of the entity's batch draw. Batches keep their record memory and
// vertex-buffer holder across frames and give them back after 32 draws without use.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWEffectsSys;
class PCVertexBuffer;

// One queued instance of a batch (144 bytes): scale (applied with the scale flag),
// angles about x, y and z, position, colour, and an own matrix used in place of the
// other three with the own-matrix flag.
struct KWQuadInstance {
    KWVector m_Scale;
    KWVector m_Angles;
    KWVector m_Position;
    KWVector m_Colour;
    KWMatrix m_Matrix;
    uint8_t m_ScaleOn;
    uint8_t m_MatrixOn;
    uint8_t m_Pad[14];
};
static_assert(sizeof(KWQuadInstance) == 144);

// A batch entry.
struct KWQuadBatch {
    uint32_t m_Owner;         // 0 for particle systems
    HashCode m_EntityHash;    // the instance entity that draws the batch
    uint32_t m_Records;       // records reserved this frame
    int32_t m_Idle;           // draws left before the memory goes (32 when taken)
    KWMatrix m_Matrix;        // own matrix: applied before the view for a local-space source
    uint8_t m_HasMatrix;      // set: the batch takes no further records
    KWEffectsSys* m_pSource;  // the particle system that filled it
    uint8_t* m_pMemory;       // kMaxRecords + 1 instance records, zeroed when allocated
    PCVertexBuffer* m_pHolder;
    HashCode m_HolderHash;    // the entity the holder was made for

    KWQuadInstance* Instances() { return reinterpret_cast<KWQuadInstance*>(m_pMemory); }
};
static_assert(std::is_trivially_copyable_v<KWQuadBatch>);

class KWQuadBatchList : public KWObject {
public:
    static constexpr int32_t kBatchLimit = 64;
    static constexpr uint32_t kRecordSize = 144;
    static constexpr uint32_t kMemorySize = 28800;  // 200 records
    static constexpr uint32_t kMaxRecords = 199;
    static constexpr int32_t kIdleDraws = 32;

    KWQuadBatchList();
    virtual ~KWQuadBatchList();
    KWQuadBatchList(const KWQuadBatchList&) = delete;
    KWQuadBatchList& operator=(const KWQuadBatchList&) = delete;

    // Where the caller writes `count` instance records, or null when no batch can take
    // them (64 batches in use, more than 199 records, or no memory).
    void* Reserve(KWEffectsSys* source, HashCode entityHash, uint32_t owner, uint32_t count);
    // The last batch used takes back `count` reserved records (the caller wrote fewer).
    void GiveBack(uint32_t count);
    // Gives the last batch used its own matrix; it takes no further records.
    void SetMatrix(const float matrix[16]);
    // Start of a window update: every batch empty, none in use.
    void BeginFrame();
    // Draws the batches in use (the view calls it) and ages the idle ones.
    void Draw();
    // Frees every batch's memory and holder; the next Reserve sets the list up again.
    void ReleaseAll();

    int32_t GetInUse() const { return m_InUse; }
    const KWQuadBatch& GetBatch(int32_t i) const { return m_Batches[i]; }
    KWQuadBatch* GetLastBatch() const { return m_pLast; }

private:
    void SetUp();
    bool Matches(const KWQuadBatch& b, KWEffectsSys* source, HashCode hash, uint32_t owner) const;
    static void DrawBatch(KWQuadBatch& batch);
    static void FreeBatch(KWQuadBatch& batch);

    GrowableArray<KWQuadBatch> m_Batches{0, 16};
    int32_t m_InUse = 0;
    int32_t m_Limit = 0;
    int32_t m_ListSize = 0;
    KWQuadBatch* m_pLast = nullptr;
};
