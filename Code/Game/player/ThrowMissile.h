#pragma once
// The thrown missiles (scrambler and electro-bomb): made at the thrower's throw marker and
// sent on a ballistic arc at a point.
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItem;

// The missile thrown; null when the thrower lacks its throw marker or the missile cannot be
// made. The clearance is the height the arc clears above the higher end; the gravity is the
// flight's.
XItem* ThrowScramblerMissile(XItem* thrower, uint32_t sequence, const KWVector& target, float clearance, float gravity);
XItem* ThrowElectroBomb(XItem* thrower, uint32_t sequence, const KWVector& target, float clearance, float gravity);
