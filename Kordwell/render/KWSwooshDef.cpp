/*
 * Checks a swoosh record in place and turns its two table words into 32-bit addresses. Both words
 * are written only after the last check passes, so a rejected record keeps the words it came with.
 */
#include "Kordwell/render/KWSwooshDef.h"

#include "Kordwell/core/HashCode.h"

#include <cstddef>

const char* KWSwooshDef::Link(void* record, const KWDataExtent& part, uint32_t textureCount, uint32_t previous)
{
    if ((reinterpret_cast<uintptr_t>(record) & 3) || !part.Contains(record, kSize))
        return "a swoosh record lies outside its part";
    auto* d = static_cast<KWSwooshDef*>(record);
    if (d->m_EdgeCount == 0) return "a swoosh record has no edge";
    // The cap also bounds the table sizes worked out below: 65535 edges need 1048560 bytes of
    // colours.
    if (d->m_EdgeCount > 0xFFFFu) return "a swoosh record has too many edges";
    if (d->m_Texture >= textureCount) return "a swoosh record names a texture the file lacks";
    const uint8_t *locators, *colours;
    if (previous) {
        // A record linked at 0x1000 and now at 0x1800 gives a delta of 0x800, which is added to
        // both old addresses. This relies on the tables having moved together with the record.
        const intptr_t delta = reinterpret_cast<intptr_t>(record) - reinterpret_cast<intptr_t>(Platform::FromAddr32<uint8_t>(previous));
        locators = Platform::FromAddr32<const uint8_t>(d->m_Locators) + delta;
        colours = Platform::FromAddr32<const uint8_t>(d->m_Colours) + delta;
    } else {
        locators = SelfRelative<const uint8_t>(&d->m_Locators, int32_t(d->m_Locators));
        colours = SelfRelative<const uint8_t>(&d->m_Colours, int32_t(d->m_Colours));
    }
    if ((reinterpret_cast<uintptr_t>(locators) & 3) || !part.Contains(locators, 4 * size_t(d->m_EdgeCount)))
        return "a swoosh record's locator table lies outside its part";
    if ((reinterpret_cast<uintptr_t>(colours) & 3) || !part.Contains(colours, 16 * size_t(d->m_EdgeCount)))
        return "a swoosh record's colour table lies outside its part";
    d->m_Locators = Platform::ToAddr32(locators);
    d->m_Colours = Platform::ToAddr32(colours);
    return nullptr;
}
