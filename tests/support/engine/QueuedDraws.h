#pragma once
// Draws one animator into a view of its own and answers the draw records the view
// queued, for tests that look at what a draw would bind.
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "tests/support/engine/StubDisplay.h"

#include <vector>

namespace TestSupport {

// The animator placed by `placed` under `parent`, on a stub display, every box inside the
// frustum, with render passes 1 and 2 (world matrices and drawing). The display, view,
// pass flags and current render state in force before are put back; the queued records
// are taken out of the view's buckets.
inline std::vector<KWDrawRecord> QueuedDraws(KWItemAnimator* animator, const KWMatrix& placed,
                                             const KWRenderState& parent)
{
    const uint32_t savedPass = g_RenderPassFlags;
    StubDisplay display;
    KWDisplay* savedDisplay = g_Display;
    g_Display = &display;
    KWViewWnd view;
    SetCurrentView(&view);
    SetFrustumScript([](const KWBox&) -> int32_t { return KW_FRUSTUM_INSIDE; });
    g_RenderPassFlags = 3;
    uint32_t matrixFlags = KWPlacementItem::WORD_RECOMPUTED;
    animator->Render(&placed, &parent, &matrixFlags);
    std::vector<KWDrawRecord> queued;
    for (KWRenderBucket& bucket : view.m_Buckets) {
        for (const KWDrawRecord& r : bucket) queued.push_back(r);
        bucket.Empty();
    }
    SetFrustumScript(nullptr);
    SetCurrentView(nullptr);
    SetCurrentGeoImage(nullptr);
    g_Display = savedDisplay;
    g_RenderPassFlags = savedPass;
    g_CurrentRenderState = KWRenderState::Default();
    return queued;
}

}  // namespace TestSupport
