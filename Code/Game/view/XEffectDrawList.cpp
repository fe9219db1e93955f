/*
 * Keeps one shared list of textured strips and draws them through a view. Effects get an entry
 * from AddEntry or AddEntryFromFile, fill its vertices and give it back through RemoveEntry, while
 * DrawEffectDrawList only reads. The list owns its entries, so an entry pointer is dead after
 * RemoveEntry or Reset.
 */
#include "Code/Game/view/XEffectDrawList.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/player/XEffect.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"


namespace {

XEffectDrawList* s_pList = nullptr;

// Frees the program's list at exit.
struct DrawListReleaser {
    ~DrawListReleaser() { XEffectDrawList::Reset(); }
} s_Releaser;

}  // namespace

XEffectDrawList::~XEffectDrawList()
{
    for (XEffectDrawEntry* entry : m_Entries) delete entry;
    m_Entries.DestroyGrowableArray();
}

bool XEffectDrawList::IsEmpty() { return !s_pList || s_pList->m_Entries.GetCount() == 0; }

void XEffectDrawList::Reset()
{
    delete s_pList;
    // Cleared so that the next GetEffectDrawList makes a new list.
    s_pList = nullptr;
}

XEffectDrawList* GetEffectDrawList()
{
    if (!s_pList) s_pList = NewEffectObject<XEffectDrawList>();
    return s_pList;
}

XEffectDrawEntry* AddEntry(KWTexture* texture, int32_t vertexCount)
{
    XEffectDrawList* list = GetEffectDrawList();
    if (!list) return nullptr;
    auto* entry = NewEffectObject<XEffectDrawEntry>();
    if (!entry) return nullptr;
    entry->m_pTexture = texture;
    if (vertexCount > 0) entry->m_Vertices.SetCount(vertexCount);
    // Catches a vertex array that did not reach the wanted size as well as a failed append. In
    // both cases the entry is not in the list yet, so it can be deleted here. A negative count is
    // treated as 0.
    if (entry->m_Vertices.GetCount() != (vertexCount > 0 ? vertexCount : 0) || list->m_Entries.Add(entry) < 0) {
        delete entry;
        return nullptr;
    }
    return entry;
}

bool AddEntryFromFile(HashCode file, HashCode texture, int32_t vertexCount, XEffectDrawEntry** entry)
{
    KWGeoFile* geo = GetGeoFile(file);
    KWGeoFileHeader* image = GetLoadedGeoImage(geo);
    KWTexture* found = image ? image->GetTexture(texture) : nullptr;
    XEffectDrawEntry* made = AddEntry(found, vertexCount);
    if (entry) *entry = made;
    // Reports the texture alone: the result can be true while *entry is null because AddEntry
    // failed.
    return found != nullptr;
}

void RemoveEntry(XEffectDrawEntry* entry)
{
    if (!s_pList || !entry) return;
    GrowableArray<XEffectDrawEntry*>& entries = s_pList->m_Entries;
    for (int32_t i = entries.GetCount() - 1; i >= 0; --i) {
        if (entries[i] != entry) continue;
        // Taken out of the array before it is freed, so the list never holds a dead pointer. An
        // entry that is not in the list is left alone.
        entries.RemoveRange(i, 1);
        delete entry;
        return;
    }
}

void DrawEffectDrawList(KWViewWnd* view)
{
    if (!view || !s_pList) return;
    GrowableArray<XEffectDrawEntry*>& entries = s_pList->m_Entries;
    for (int32_t i = entries.GetCount() - 1; i >= 0; --i) {
        XEffectDrawEntry* entry = entries[i];
        view->SetPolyTextureB(entry->m_pTexture);
        view->SetPolyBlendB(2);
        view->SetPolyDepthB(false, true);
        const int32_t n = entry->m_Vertices.GetCount();
        if (n > 0) view->AddPolygonStrip(uint32_t(n), entry->m_Vertices.GetData());
    }
}
