/*
 * Returns null without making a missile; the arguments of the latest call and a running count stay
 * in globals, and the sequence is noted.
 */
#include "Code/Game/player/ThrowScramblerMissile.h"

#include "Code/Game/app/XStandInLog.h"

int32_t g_ThrowScramblerMissileCalls = 0;
XThrowScramblerMissileCall g_ThrowScramblerMissileLast = {};

XItem* ThrowScramblerMissile(XItem* thrower, uint32_t sequence, const KWVector& target, float clearance, float gravity)
{
    g_ThrowScramblerMissileLast = {thrower, sequence, target, clearance, gravity};
    ++g_ThrowScramblerMissileCalls;
    XStandInLog::Note("ThrowScramblerMissile", sequence);
    return nullptr;
}
