#pragma once
// KWAnimLayer: one blend layer of a skeletal animator. Its controllers are listed
// newest first; pruning drops finished controllers, controllers beyond the layer's
// maximum and every controller hidden behind a newer one at full weight.
//
// A controller's Update can reach game code that plays anims, runs command lists or
// snapshots layers, so the layer lists change under their own walks. Walks go through
// KWAnimLayerWalk: a controller removed while any walk runs leaves its layer at once but
// is destroyed only when the outermost walk ends, and a walk resumes at the removed
// controller's neighbour. An oldest-to-newest walk reaches controllers added at the
// newest end while it runs.
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/core/KWList.h"

#include <cstdint>

class KWItemCtrl;

struct KWAnimLayer {
    // Flags: prune every frame; blend only the bones the layer wrote; keep the
    // controllers when a play list does not name the layer.
    static constexpr uint16_t kAutoPrune = 0x1, kMaskedBlend = 0x2, kKeepUnnamed = 0x800;

    KWList m_Controllers;
    uint16_t m_Mode;          // the flags above
    uint8_t m_MaxControllers;
    uint8_t m_Pad;
    float m_Weight;
    KWBitSet128 m_BoneMask;

    // Empty, mode 0, maximum 1, weight 1, every bone.
    void Init();
    // Links a controller at the head (it becomes the newest).
    void AddController(KWItemCtrl* ctrl);
    // Unlinks the controller and destroys it (later when a walk runs).
    void RemoveController(KWItemCtrl* ctrl);
    void RemoveFinishedControllers();
    // RemoveFinishedControllers when mode bit 0 is set.
    void PruneControllers();
    // Removes every controller.
    void Clear();
    KWItemCtrl* Newest() const;
    int Count() const { return m_Controllers.Count(); }

    // Calls fn(ctrl) for each controller in the chosen order, safe against removal and
    // addition by fn (see above).
    template <typename F>
    void Walk(bool oldestFirst, F&& fn);

    // Controllers waiting for the outermost walk to end.
    static int PendingDestroyCount();
};

// One running walk over a layer (a stack object in the chain of running walks).
struct KWAnimLayerWalk {
    KWAnimLayer* m_pLayer;
    bool m_OldestFirst;
    bool m_CurrentGone = false;
    KWItemCtrl* m_pCurrent = nullptr;
    KWItemCtrl* m_pResume = nullptr;  // where to go on once the current one was removed
    KWAnimLayerWalk* m_pOuter = nullptr;

    KWAnimLayerWalk(KWAnimLayer* layer, bool oldestFirst);
    ~KWAnimLayerWalk();
    KWItemCtrl* First() const;
    // The controller after the current one (from the resume point when it was removed).
    KWItemCtrl* Next();
    void Visit(KWItemCtrl* ctrl)
    {
        m_pCurrent = ctrl;
        m_CurrentGone = false;
        m_pResume = nullptr;
    }
};

template <typename F>
void KWAnimLayer::Walk(bool oldestFirst, F&& fn)
{
    KWAnimLayerWalk walk(this, oldestFirst);
    for (KWItemCtrl* c = walk.First(); c; c = walk.Next()) {
        walk.Visit(c);
        fn(c);
    }
}
