#include "Code/Game/player/FireScrapSpread.h"

#include "Code/Game/app/XStandInLog.h"

int32_t g_FireScrapSpreadCalls = 0;
XFireScrapSpreadCall g_FireScrapSpreadLast = {};

XItem* FireScrapSpread(XItem* owner, uint32_t word, XItem* target, uint8_t carried)
{
    g_FireScrapSpreadLast = {owner, word, target, carried};
    ++g_FireScrapSpreadCalls;
    XStandInLog::Note("FireScrapSpread", word, carried);
    return nullptr;
}
