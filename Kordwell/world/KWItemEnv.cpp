#include "Kordwell/world/KWItemEnv.h"

namespace {
KWZoneQueries* s_ZoneQueries = nullptr;
}

int16_t KWItemEnv::GetZoneCode(const KWVector& point) { return s_ZoneQueries ? s_ZoneQueries->GetZoneCode(point) : -1; }

bool KWItemEnv::IsZoneSeen(int16_t code) { return code != -1 && s_ZoneQueries && s_ZoneQueries->IsZoneSeen(code); }

void KWItemEnv::SetZoneQueries(KWZoneQueries* queries) { s_ZoneQueries = queries; }
