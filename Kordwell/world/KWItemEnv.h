#pragma once
// The item environment. The least form engine shutdown and the sound client need; the
// world model fills it in.
#include "Kordwell/core/KWVector.h"

#include <cstdint>

// Zone queries, answered by the world model once it exists. Until then no map is
// loaded: no point lies in a zone.
class KWZoneQueries {
public:
    virtual ~KWZoneQueries() = default;
    // Zone code of the point (high byte map index, low byte zone index), -1 for none.
    virtual int16_t GetZoneCode(const KWVector& point) = 0;
    // Whether the zone was seen by a view of the frame drawn last.
    virtual bool IsZoneSeen(int16_t code) = 0;
};

class KWItemEnv {
public:
    static void Shutdown() {}

    static int16_t GetZoneCode(const KWVector& point);
    static bool IsZoneSeen(int16_t code);
    // Installs the zone queries (null: no zones).
    static void SetZoneQueries(KWZoneQueries* queries);
};
