#pragma once
// Stand-ins for the item effects (the item-effects issue builds them): the effect list a
// handler embeds and the explosion spawn. Both note their calls in the stand-in record
// ("EffectCreate" code, parameter; "EffectItem" code, parameter; "SpawnExplosion" kind).
#include "Code/Game/app/XStandInLog.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XItem;
class XItemHandler;

class XEffectList {
public:
    bool HasEffects() const { return false; }
    void Update() {}
    void CreateEffect(HashCode code, uint32_t parameter) { XStandInLog::Note("EffectCreate", code, parameter); }
    // An effect on the item at each of the markers (count ids).
    void CreateItemEffect(const HashCode* markers, int32_t count, HashCode code, uint32_t parameter)
    {
        (void)markers, (void)count;
        XStandInLog::Note("EffectItem", code, parameter);
    }
};

// An explosion of the kind at the handler's item; the stand-in makes none.
inline bool SpawnExplosion(XItemHandler* handler, HashCode kind, XItem* spared, XItem* impact)
{
    (void)handler, (void)spared, (void)impact;
    XStandInLog::Note("SpawnExplosion", kind);
    return false;
}
