#pragma once
// A window's quad batches: the least form the windows and views need until the batches
// are built. It holds no batch; it counts its frames and draws.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/render/KWDrawStandInLog.h"

#include <cstdint>
#include <cstring>

class KWEffectsSys;

class KWQuadBatchList : public KWObject {
public:
    virtual ~KWQuadBatchList() { FreeReservations(); }
    void StartFrame() { ++m_Frames; }
    void Draw()
    {
        ++m_Draws;
        KWDrawStandInLog("QuadBatches", this);
    }
    void Empty() {}

    uint32_t m_Frames = 0;
    uint32_t m_Draws = 0;

    // ----- Reservations of 144-byte instance records: a recorder that hands out zeroed
    // record memory and keeps every call, until the batches are built -----
    struct Reservation {
        const KWEffectsSys* source;
        HashCode hash;
        uint32_t owner;
        uint32_t count;       // records reserved, less those given back
        uint8_t* records;
        KWMatrix matrix;
        uint8_t hasMatrix;
    };
    static constexpr uint32_t kRecordSize = 144;
    static constexpr uint32_t kBatchRecords = 199;  // a batch never holds more

    // Where the caller writes `count` instance records; null when refused (more than a
    // batch holds, or no memory).
    void* Reserve(KWEffectsSys* source, HashCode hash, uint32_t owner, uint32_t count)
    {
        if (m_RefuseReservations || count == 0 || count > kBatchRecords) return nullptr;
        auto* records = static_cast<uint8_t*>(MemAlloc(count * kRecordSize));
        if (!records) return nullptr;
        std::memset(records, 0, count * kRecordSize);
        Reservation r{source, hash, owner, count, records, KWMatrix::Identity(), 0};
        if (m_Reservations.Add(r) < 0) {
            MemFree(records);
            return nullptr;
        }
        return records;
    }
    // The last reservation takes back `count` records.
    void GiveBack(uint32_t count)
    {
        if (!m_Reservations.GetCount()) return;
        Reservation& r = m_Reservations[m_Reservations.GetCount() - 1];
        r.count = count < r.count ? r.count - count : 0;
    }
    // The last reservation gets its own matrix.
    void SetMatrix(const KWMatrix& matrix)
    {
        if (!m_Reservations.GetCount()) return;
        Reservation& r = m_Reservations[m_Reservations.GetCount() - 1];
        r.matrix = matrix;
        r.hasMatrix = 1;
    }
    void FreeReservations()
    {
        for (Reservation& r : m_Reservations) MemFree(r.records);
        m_Reservations.ClearGrowableArray(true);
    }

    GrowableArray<Reservation> m_Reservations{0, 8};
    uint8_t m_RefuseReservations = 0;
};
