/*
 * Makes no item: it stores the call's arguments in one global, counts the call in another, notes
 * the sequence and returns null.
 */
#include "Code/Game/player/ThrowElectroBomb.h"

#include "Code/Game/app/XStandInLog.h"

int32_t g_ThrowElectroBombCalls = 0;
XThrowElectroBombCall g_ThrowElectroBombLast = {};

XItem* ThrowElectroBomb(XItem* thrower, uint32_t sequence, const KWVector& target, float clearance, float gravity)
{
    g_ThrowElectroBombLast = {thrower, sequence, target, clearance, gravity};
    ++g_ThrowElectroBombCalls;
    XStandInLog::Note("ThrowElectroBomb", sequence);
    return nullptr;
}
