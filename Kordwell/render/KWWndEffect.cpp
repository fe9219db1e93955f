/*
 * Each default operation ignores its argument and raises a fatal error naming the call, so
 * managers override what their callers use.
 */
#include "Kordwell/render/KWWndEffect.h"

#include "Kordwell/core/KWLog.h"

bool KWWndEffect::Detach(KWEffectsSys*)
{
    KWFatal("KWWndEffect::Detach - not provided by this manager");
}
bool KWWndEffect::Destroy(KWEffectsSys*)
{
    KWFatal("KWWndEffect::Destroy - not provided by this manager");
}
bool KWWndEffect::Forget(KWEffectsSys*)
{
    KWFatal("KWWndEffect::Forget - not provided by this manager");
}
