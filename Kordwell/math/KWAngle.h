#pragma once
// Angle helpers (radians).

// b - a along the shorter way round, in (-pi, pi); both angles are first brought into [0, 2pi).
float AngleDelta(float a, float b);
// a moved towards b by the fraction t along the shorter way, the result wrapped into (-pi, pi].
float AngleLerp(float a, float b, float t);
