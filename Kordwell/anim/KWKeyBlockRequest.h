#pragma once
// KWKeyBlockRequest: what a frame decoder asks of the animation cache and what the
// cache answers: the frame and the anim's frame count (and its key block table) in;
// the block's first frame, its frame count and the frame within it out.
#include <cstdint>

struct KWKeyBlockRequest {
    int32_t m_Frame = 0;
    int32_t m_FrameCount = 1;          // frames of the whole anim
    const uint8_t* m_pTable = nullptr; // key block table (anim optional block 5) or null
    int32_t m_TableBlocks = 0;         // blocks of the table the anim's link check counted
    int32_t m_FirstFrame = 0;
    int32_t m_BlockFrames = 1;
    int32_t m_FrameInBlock = 0;

    // The whole anim as one block (a resident stream).
    static KWKeyBlockRequest Whole(int32_t frameCount)
    {
        KWKeyBlockRequest r;
        r.m_FrameCount = frameCount;
        r.m_BlockFrames = frameCount;
        return r;
    }
};
