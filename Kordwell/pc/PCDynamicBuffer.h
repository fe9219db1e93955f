#pragma once
// The display's dynamic vertex batches, as the views use them: the least form until the
// vertex buffers land. Kind 0 holds 32-byte vertices, kind 1 the 36-byte vertices that
// particles and trails fill. Each operation tells the drawing stand-in recorder.
#include <cstdint>

class PCDynamicBuffer {
public:
    // Draws the pending vertices.
    void Flush();
    // Ends the batch after drawing.
    void End();
    // Drops what was recorded.
    void Reset();

    int32_t m_Kind = 0;
};

// The display's batch of the vertex kind (0 or 1); null for any other kind.
PCDynamicBuffer* GetDynamicBuffer(int32_t kind);
