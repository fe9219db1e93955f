#pragma once
// Track-time wrapping shared by frame tracks and keyframe curves: a time t measured
// from `start` is clamped (mode 0: start + t, no lower bound, at most end), looped
// (mode 1) or ping-ponged (mode 2) over [start, end]. An empty or reversed span and any
// other mode give start.
float WrapCurveTime(float start, float end, int mode, float t);
