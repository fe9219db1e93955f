#pragma once
// Yes/no overlap tests between round shapes, and an unbounded line against a
// capsule and against an oriented box with entry and exit parameters. The pair
// tests do not check the shape types. Touching counts as overlapping. A point of a
// line is origin + t direction, t in units of the given (not necessarily unit)
// direction.
#include <cstdint>

#include "Kordwell/math/KWVector.h"

class KWCollisionShape;

bool SpheresOverlap(const KWCollisionShape& a, const KWCollisionShape& b);
bool SphereCapsuleOverlap(const KWCollisionShape& sphere, const KWCollisionShape& capsule);
bool CapsulesOverlap(const KWCollisionShape& a, const KWCollisionShape& b);

// Writes up to two line parameters in the order found (the cylinder's roots, then
// the start cap's, then the end cap's; neither sorted nor limited to t >= 0) and
// returns how many.
int IntersectLineCapsule(const KWVector& origin, const KWVector& direction, const KWCollisionShape& capsule,
                         float out[2]);
// 2 when the line meets the box, else 0; out always receives t0 and t1 as the clip
// left them (-FLT_MAX and FLT_MAX when no face plane clipped the range).
int IntersectLineOrientedBox(const KWVector& origin, const KWVector& direction, const KWCollisionShape& box,
                             float out[2]);
// Clips [t0, t1] by the six face planes of the box (half extents in x, y, z) with
// the line in box coordinates; true when all six pass and the range changed.
bool ClipLineToBox(const KWVector& origin, const KWVector& direction, const KWVector& halfExtents, float& t0,
                   float& t1);
// One clip step against the half-space n t >= m (see the source).
bool ClipLineParameter(float denominator, float numerator, float& t0, float& t1);
