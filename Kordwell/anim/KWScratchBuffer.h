#pragma once
// KWScratchBuffer: a handle on the scratch stack, a static 16 KB arena of 1024 units
// of 16 bytes for short-lived per-call work buffers (pose buffers, bone matrices,
// bounds-tree walks, face lists). Blocks are taken from the top and must be released
// in reverse order of allocation; the handle's destructor releases its block.
#include <cstdint>

class KWScratchBuffer {
public:
    static constexpr uint32_t kUnitSize = 16;
    static constexpr uint32_t kUnits = 1024;

    KWScratchBuffer() = default;
    ~KWScratchBuffer() { Release(); }
    KWScratchBuffer(const KWScratchBuffer&) = delete;
    KWScratchBuffer& operator=(const KWScratchBuffer&) = delete;

    // A block of size bytes rounded up to whole units, 16-byte aligned; null (and the
    // handle unchanged) unless the free units exceed the units asked for.
    void* Alloc(uint32_t size);
    // Gives the handle's block back (the top moves down by its size); nothing when empty.
    void Release();

    void* Get() const { return m_pBlock; }
    uint32_t Size() const { return m_Size; }

    // Units in use on the stack (0 between frames).
    static uint32_t UnitsInUse();

private:
    void* m_pBlock = nullptr;
    uint32_t m_Size = 0;
};
