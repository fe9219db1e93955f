#include "Code/Game/player/FireScrapShot.h"

#include "Code/Game/app/XStandInLog.h"

int32_t g_FireScrapShotCalls = 0;
XFireScrapShotCall g_FireScrapShotLast = {};

XItem* FireScrapShot(XItem* owner, uint32_t sequence, XItem* target, uint8_t carried, uint8_t kind)
{
    g_FireScrapShotLast = {owner, sequence, target, carried, kind};
    ++g_FireScrapShotCalls;
    XStandInLog::Note("FireScrapShot", kind, sequence);
    return nullptr;
}
