#include "Kordwell/render/KWTextureSwapList.h"

#include "Kordwell/render/KWTexture.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Platform/Address32.h"

namespace {

// The replacement an entry names, or null when it is not found.
KWTexture* Replacement(const KWTextureSwapEntry& e)
{
    if (e.m_Mode == -1) return Platform::FromAddr32<KWTexture>(e.m_Target);
    auto* file = Platform::FromAddr32<KWGeoFile>(e.m_Target);
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    return image ? image->GetTexture(e.m_Code) : nullptr;
}

// Whether an entry names the texture. A texture's id is its full hash code; an entry may
// name it by the index form of a texture code instead (bit 31, type 0x06, the index in
// the texture table), as script tracks do: that names the texture at that index of the
// entry's geometry file.
bool NamesTexture(const KWTextureSwapEntry& e, const KWTexture* texture)
{
    if (e.m_TextureId == texture->m_Id) return true;
    if ((e.m_TextureId & 0xFF000000u) != 0x86000000u || e.m_Mode == -1) return false;
    auto* file = Platform::FromAddr32<KWGeoFile>(e.m_Target);
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    return image && image->GetTexture(e.m_TextureId) == texture;
}

}  // namespace

void KWTextureSwapList::Resolve(KWTextureSwapEntry* e)
{
    if (e->m_Mode == -1) return;
    if (!e->m_Target) {
        if (KWGeoFile* file = GetGeoFile(HashCode(e->m_Mode))) e->m_Target = Platform::ToAddr32(file);
    }
    auto* file = Platform::FromAddr32<KWGeoFile>(e->m_Target);
    KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
    if (!(e->m_Code & 0x80000000u) && image) {
        const HashCode index = image->HashCodeToIndexCode(e->m_Code);
        if (index != HashCode(-1)) e->m_Code = index;
    }
}

void KWTextureSwapList::Add(uint32_t textureId, KWGeoFile* file, HashCode code)
{
    const uint32_t target = file ? Platform::ToAddr32(file) : 0;
    KWTextureSwapEntry* entries = m_Entries.GetData();
    KWTextureSwapEntry* e = nullptr;
    for (int i = 0; i < m_Entries.GetCount(); ++i)
        if (entries[i].m_TextureId == textureId) {
            e = &entries[i];
            break;
        }
    if (e && e->m_Target == target && e->m_Code == code && e->m_Mode == 0) return;
    if (!e) {
        const int i = m_Entries.Add(KWTextureSwapEntry{textureId, 0, 0, 0});
        if (i < 0) return;
        e = &m_Entries.GetData()[i];
    }
    *e = {textureId, 0, target, code};
    Resolve(e);
    ++m_ChangeCount;
}

bool KWTextureSwapList::Remove(uint32_t textureId)
{
    const KWTextureSwapEntry* entries = m_Entries.GetData();
    for (int i = 0; i < m_Entries.GetCount(); ++i)
        if (entries[i].m_TextureId == textureId) {
            m_Entries.RemoveRange(i, 1);
            ++m_ChangeCount;
            return true;
        }
    return false;
}

KWTexture* KWTextureSwapList::Lookup(KWTexture* texture)
{
    const int n = m_Entries.GetCount();
    if (!n || !texture) return texture;
    const KWTextureSwapEntry* entries = m_Entries.GetData();
    KWTexture* result = texture;
    int first = 0;
    if (entries[0].m_TextureId == kEveryTexture) {
        if (KWTexture* r = Replacement(entries[0])) {
            result = r;
            first = 1;
        }
    }
    for (int i = first; i < n; ++i)
        if (NamesTexture(entries[i], texture)) {
            if (KWTexture* r = Replacement(entries[i])) return r;
            break;
        }
    return result;
}
