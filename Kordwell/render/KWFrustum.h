#pragma once
// The frustum test of the current clip matrix. Until the display code lands, the
// answer is scripted: a test sets a function that decides per box, and every call is
// counted.
#include <cstdint>

#include "Kordwell/core/KWBox.h"

enum KWFrustumResult : int32_t {
    KW_FRUSTUM_INSIDE = -1,    // wholly inside
    KW_FRUSTUM_OUTSIDE = 0,
    KW_FRUSTUM_CROSSING = 1,
};

// Tests the box against the current clip matrix.
int32_t TestBoxInFrustum(const KWBox& box);

// Stand-in controls: the answer for each box (null: every box crosses), and the count
// of calls since the last reset.
using KWFrustumScript = int32_t (*)(const KWBox& box);
void SetFrustumScript(KWFrustumScript script);
uint32_t GetFrustumTestCount();
void ResetFrustumTestCount();
