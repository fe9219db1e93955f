#pragma once
// The turn the behaviour states allow in one frame: the angle error limited to the step
// either way.
inline float AI_TurnStep(float error, float step)
{
    return error > step ? step : error < -step ? -step : error;
}
