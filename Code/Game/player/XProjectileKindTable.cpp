/*
 * Looks up a projectile kind by a linear search through the level's records, and leaves the
 * caller's row untouched when nothing matches.
 */
#include "Code/Game/player/XProjectileKindTable.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Kordwell/core/KWLittleEndian.h"

#include <cstring>

bool XProjectileKindTable::Find(HashCode key, XProjectileKindRow& out)
{
    XGameApp* app = XGameApp::Get();
    const XGeoFileHandle* handle = app ? app->GetDataHandle(XGameApp::kProjectileKinds) : nullptr;
    int32_t count = -1;
    const uint8_t* rows = handle ? handle->GetItemRecords(0, XProjectileKindRow::kSize, count) : nullptr;
    for (int32_t i = 0; rows && i < count; ++i) {
        const uint8_t* row = rows + size_t(i) * XProjectileKindRow::kSize;
        if (ReadLittleEndian32(row) != key) continue;
        // The copy spares the caller a pointer into the level's data, and needs no alignment of
        // the source row.
        std::memcpy(&out, row, sizeof out);
        return true;
    }
    return false;
}
