#include "Code/Game/hud/XHudFontRef.h"

#include "Kordwell/core/KWLog.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cstring>

namespace {

// The kept answers of the font check, one per font seen lately (oldest replaced).
struct FontCheck {
    const KWGeoFile* m_pFile;
    HashCode m_FontId;
    int32_t m_Generation;
    const uint8_t* m_pData;
    bool m_Valid;
};
constexpr int kKeptChecks = 16;
FontCheck s_Checks[kKeptChecks];
int s_NextCheck = 0;

KWTexture* FontTexture(const KWGeoFileHeader* header, const uint8_t* data)
{
    if (!header->m_TexturePool) return nullptr;
    uint32_t index;
    std::memcpy(&index, data, 4);
    if (index >= header->m_TextureCount) return nullptr;
    return Platform::FromAddr32<KWTexturePool>(header->m_TexturePool)->Get(index);
}

// The part's bytes [begin, end); positions are byte offsets from begin, computed in
// integers so that no offset read from the file forms a pointer outside the part.
struct PartBytes {
    const uint8_t* begin;
    int64_t size;
    // Whether [pos, pos + n) lies inside the part.
    bool Holds(int64_t pos, int64_t n) const { return pos >= 0 && pos <= size - n; }
    int64_t PositionOf(const uint8_t* p) const
    {
        return int64_t(reinterpret_cast<uintptr_t>(p)) - int64_t(reinterpret_cast<uintptr_t>(begin));
    }
};

// The whole check of the font's data against the part that holds it; the reason of the
// first fault in `why`.
bool CheckFont(const KWGeoFileHeader* header, const KWGeoTableEntry* entry, const uint8_t* data, const char** why)
{
    KWGeoPartInfo part{};
    if (!header->GetPartInfo(entry->PartIndex(), false, &part) || part.m_ResidentEnd < part.m_Start) {
        *why = "its part is not in memory";
        return false;
    }
    const PartBytes bytes{part.m_Data, int64_t(part.m_ResidentEnd) - int64_t(part.m_Start)};
    const int64_t font = bytes.PositionOf(data);
    if (!bytes.Holds(font, XHudFontRef::kHeaderSize)) {
        *why = "its page table runs past its part";
        return false;
    }
    if (!FontTexture(header, data)) {
        *why = "its texture index names no texture of the file";
        return false;
    }
    for (uint32_t hi = 0; hi < XHudFontRef::kPageSlots; ++hi) {
        const int64_t pageSlot = font + 4 + 4 * int64_t(hi);
        const int32_t pageOffset = XHudFontRef::ReadSlot(bytes.begin + pageSlot);
        if (pageOffset == 0) continue;
        const int64_t page = pageSlot + pageOffset;
        if (!bytes.Holds(page, XHudFontRef::kPageSize)) {
            *why = "a page offset lands outside its part";
            return false;
        }
        for (uint32_t lo = 0; lo < XHudFontRef::kPageSlots; ++lo) {
            const int64_t glyphSlot = page + 4 * int64_t(lo);
            const int32_t glyphOffset = XHudFontRef::ReadSlot(bytes.begin + glyphSlot);
            if (glyphOffset != 0 && !bytes.Holds(glyphSlot + glyphOffset, XHudFontRef::kGlyphRecordSize)) {
                *why = "a glyph offset lands outside its part";
                return false;
            }
        }
    }
    return true;
}

// The kept answer for the font, made (and reported when it fails) on first sight in
// this load of the file.
bool IsFontValid(const KWGeoFile* file, const KWGeoFileHeader* header, const KWGeoTableEntry* entry,
                 HashCode fontId, const uint8_t* data)
{
    const int32_t generation = file->GetGeneration();
    for (const FontCheck& c : s_Checks) {
        if (c.m_pFile == file && c.m_FontId == fontId && c.m_Generation == generation && c.m_pData == data)
            return c.m_Valid;
    }
    const char* why = "";
    const bool valid = CheckFont(header, entry, data, &why);
    if (!valid) ++XHudFontRef::s_FaultReports;
    if (!valid) KWLogError("Font %08x of geometry file %s is malformed: %s\n", fontId, file->GetName(), why);
    s_Checks[s_NextCheck] = {file, fontId, generation, data, valid};
    s_NextCheck = (s_NextCheck + 1) % kKeptChecks;
    return valid;
}

}  // namespace

int32_t XHudFontRef::s_FaultReports = 0;

void XHudFontRef::ForgetChecks()
{
    for (FontCheck& c : s_Checks) c = FontCheck{};
    s_NextCheck = 0;
}

bool XHudFontRef::Bind(HashCode fontId, HashCode fileId)
{
    Clear();
    KWGeoFile* file = GetGeoFile(fileId);
    KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    const KWGeoTableEntry* entry = header ? header->FindType7Entry(fontId) : nullptr;
    const auto* data = entry ? entry->Target<const uint8_t>() : nullptr;
    if (!data || !IsFontValid(file, header, entry, fontId, data)) return false;
    m_pGlyphData = data;
    m_FontId = fontId;
    m_pFile = file;
    m_pHeader = header;
    return true;
}

KWTexture* XHudFontRef::GetTexture() const { return m_pGlyphData ? FontTexture(m_pHeader, m_pGlyphData) : nullptr; }

void XHudFontRef::BindFontTexture(KWViewWnd& view) const
{
    if (KWTexture* texture = GetTexture()) view.AddDrawObject(texture, false, false);
}

XHudFontIds GetTextFontIds() { return {0x1000042u, 0x8000005u, 0x7000001u}; }
XHudFontIds GetButtonFontIds() { return {0x1000042u, 0x8000001u, 0x7000007u}; }
