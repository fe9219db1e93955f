#pragma once
// PCDynamicBuffer: a batch through which generated geometry (sprites, particles,
// trails, quads) is streamed and drawn in records. Records are written one after
// another into one large dynamic vertex buffer: the first after a flush with a discard
// lock, the rest with no-overwrite locks, so the device never waits for the draws in
// flight. Quads share one prebuilt index buffer of 7,500 quads.
#include <cstdint>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/render/PCDrawRecord.h"

class PCDisplay;

class PCDynamicBuffer : public KWObject {
public:
    static constexpr int32_t kCapacity = 45000;
    static constexpr int32_t kQuads = 7500;
    static constexpr int32_t kSpareBuffers = 16;
    static constexpr uint32_t kSpareBytes = 36864;

    explicit PCDynamicBuffer(PCDisplay* display) : m_pDisplay(display) {}
    ~PCDynamicBuffer() { Destroy(); }
    PCDynamicBuffer(const PCDynamicBuffer&) = delete;
    PCDynamicBuffer& operator=(const PCDynamicBuffer&) = delete;

    // kind 1: 36-byte vertices (position, normal, colour, one texture pair); 0: 32-byte.
    bool Create(uint8_t kind);
    // Reserves the record's vertices and returns where to write them (none for more
    // than the capacity or a failed lock).
    void* BeginRecord(const PCDrawRecord& record);
    void EndRecord(int32_t unwritten);
    void Flush();
    void End();
    void Reset();
    void ReleaseBuffer();
    void Destroy();
    // Locks spare buffer `slot` for `lockBytes` with a discarding lock, copies
    // `copyBytes` from `source` and unlocks. A spare smaller than the lock is made again
    // at that size. Null when the buffer cannot be made or locked.
    PCDeviceVertexBuffer* FillSpare(uint32_t slot, const void* source, uint32_t lockBytes, uint32_t copyBytes);

    uint32_t Stride() const { return m_Kind == 1 ? 36u : 32u; }

    void* m_pVertices = nullptr;
    GrowableArray<PCDrawRecord> m_Records{0, 100};
    int32_t m_Cursor = 0;
    int32_t m_Pending = 0;
    uint8_t m_Kind = 0;
    uint8_t m_Locked = 0;
    int32_t m_Current = -1;
    PCDeviceVertexBuffer* m_pVertexBuffer = nullptr;
    PCDeviceIndexBuffer* m_pIndexBuffer = nullptr;
    PCDeviceVertexBuffer* m_pSpares[kSpareBuffers] = {};
    uint32_t m_SpareBytes[kSpareBuffers] = {};

private:
    bool Lock();
    void Unlock();
    void DrawRecord(PCDrawRecord& record);
    PCDisplay* m_pDisplay;
};
