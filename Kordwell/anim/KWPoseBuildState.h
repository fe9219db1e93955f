#pragma once
// KWPoseBuildState: the one pose-build state of the program, reset by every pose
// build: the primary and secondary pose sets, the pose flags and the move-to-time flag.
// g_PoseBonesWritten and g_PoseChannelsWritten collect the bones and float channels
// the controllers of the layer being built wrote. Single-threaded; a pose build is
// never re-entered.
#include <cstdint>

#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/core/KWBitSet128.h"

struct KWPoseBuildState {
    // Pose flags: the layer wrote (bit 15); the skeleton must take the pose (bit 14).
    static constexpr uint32_t kLayerWrote = 0x8000;
    static constexpr uint32_t kFinishPose = 0x4000;
    static constexpr uint32_t kWritten = kLayerWrote | kFinishPose;

    KWPoseSet m_Primary{};
    KWPoseSet m_Secondary{};
    uint32_t m_Flags = 0;
    uint8_t m_MoveToTime = 0;  // set while MoveToTime runs: controllers keep their previous time
};

extern KWPoseBuildState g_PoseBuild;
extern KWBitSet128 g_PoseBonesWritten;
extern KWBitSet128 g_PoseChannelsWritten;
