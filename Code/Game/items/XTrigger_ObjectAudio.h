#pragma once
// XTrigger_ObjectAudio (type 74): holds up to eight sound ids in its parameter words for
// the triggers linked to it (path objects, fans, clocks). It reacts to nothing.
#include "Code/Game/items/XTrigger.h"

class XTrigger_ObjectAudio : public XTrigger {
public:
    static constexpr HashCode kNoSound = 0x1AF00001;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Parameter word `index` (word 0 for an index above 7); -1 and 0x1AF00001 give -1.
    HashCode GetSoundId(int32_t index) override;

    // Sound `index` of a trigger kind: parameter word `index` of the first linked
    // object-audio trigger unless that word is -1 or 0x1AF00001, else the kind's own.
    static HashCode SoundOf(const KWTrigger& owner, int32_t index, HashCode own);

    static void* Create();
    static const KWClassRecord s_Class;
};
