/*
 * Searches a loaded bank's effect pairs in table order, each a word followed by the offset of its
 * definition. Both searches are linear and treat a null effectPairs as no match.
 */
#include "Kordwell/KWAudioBase/KWAudioBankSlot.h"

#include "Kordwell/KWAudioBase/KWAudioBytes.h"
#include "Kordwell/KWAudioBase/KWAudioSFXDef.h"

#include <algorithm>

using KWAudioBytes::Read32;

// The tables were checked when the bank loaded: every pair's definition and its
// entries lie inside the effect table.
const KWAudioSFXDef* KWAudioBankSlot::Find(uint32_t h) const
{
    if (!effectPairs) return nullptr;
    // Only the low 24 bits of the pair's word are compared, so an h with higher bits set never
    // matches.
    for (uint32_t i = 0; i < effectCount; ++i)
        if ((Read32(effectPairs + 8 * i) & 0xFFFFFF) == h)
            return reinterpret_cast<const KWAudioSFXDef*>(effectTable + Read32(effectPairs + 8 * i + 4));
    return nullptr;
}

// Returns the whole first word of the pair, upper 8 bits included, or 0 when no non-composite
// definition uses the sample.
uint32_t KWAudioBankSlot::FirstUserOf(uint32_t sample) const
{
    if (!effectPairs) return 0;
    for (uint32_t i = 0; i < effectCount; ++i) {
        const auto* def = reinterpret_cast<const KWAudioSFXDef*>(effectTable + Read32(effectPairs + 8 * i + 4));
        if (def->Composite()) continue;
        for (int k = 0; k < std::max<int>(def->EntryCount(), 1); ++k)
            if (def->Entry(k).index == static_cast<int32_t>(sample)) return Read32(effectPairs + 8 * i);
    }
    return 0;
}
