#pragma once
// The frustum test of a box in object space against the current cull matrix
// (g_Transforms.WorldViewCull). Tests can script the answer per box; every call is
// counted.
#include <cstdint>

#include "Kordwell/math/KWBox.h"

enum KWFrustumResult : int32_t {
    KW_FRUSTUM_INSIDE = -1,    // wholly inside
    KW_FRUSTUM_OUTSIDE = 0,
    KW_FRUSTUM_CROSSING = 1,
};

// Tests the box against the current cull matrix.
int32_t TestBoxInFrustum(const KWBox& box);

// Test controls: a function that answers for each box in place of the matrix test
// (null restores the matrix test), and the count of calls since the last reset.
using KWFrustumScript = int32_t (*)(const KWBox& box);
void SetFrustumScript(KWFrustumScript script);
uint32_t GetFrustumTestCount();
void ResetFrustumTestCount();
