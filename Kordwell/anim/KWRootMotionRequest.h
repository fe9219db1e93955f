#pragma once
// KWRootMotionRequest: what the skeletal animator asks of a controller when it wants the
// root's motion: sample flags (0x80 one position and a step not scaled by the frame
// factor, 0x40 the loop shift, 0x8000 with bits 8-14 the root-motion axes to use), the
// current LOD flags, up to two position codes (1 one step before the current time, 2
// the current time, 3 one step after it; 0 ends the list), how many poses the caller
// has room for, the animator's play speed and the animator.
#include <cstdint>

class KWItemAnimator_Anim;

struct KWRootMotionRequest {
    static constexpr uint32_t kOnePosition = 0x80, kLoopShift = 0x40, kAxesGiven = 0x8000;

    uint32_t m_SampleFlags = 0;
    uint8_t m_LodFlags = 0;
    uint8_t m_Codes[2] = {0, 0};
    int32_t m_Count = 0;
    float m_PlaySpeed = 1.0f;
    KWItemAnimator_Anim* m_pAnimator = nullptr;
};
