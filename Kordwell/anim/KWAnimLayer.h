#pragma once
// KWAnimLayer: one blend layer of a skeletal animator. Its controllers are listed
// newest first; pruning drops finished controllers, controllers beyond the layer's
// maximum and every controller hidden behind a newer one at full weight.
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/core/KWList.h"

#include <cstdint>

class KWItemCtrl;

struct KWAnimLayer {
    KWList m_Controllers;
    uint16_t m_Mode;          // bit 0: prune every frame
    uint8_t m_MaxControllers;
    uint8_t m_Pad;
    float m_Weight;
    KWBitSet128 m_BoneMask;

    // Empty, mode 0, maximum 1, weight 1, every bone.
    void Init();
    // Links a controller at the head (it becomes the newest).
    void AddController(KWItemCtrl* ctrl);
    void RemoveFinishedControllers();
    // RemoveFinishedControllers when mode bit 0 is set.
    void PruneControllers();
    // Deletes every controller.
    void Clear();
};
