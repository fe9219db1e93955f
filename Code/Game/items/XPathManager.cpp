/*
 * Owns the level's path objects and looks them up by id or by nearness. CreateLists has to run
 * before Build, which turns table records into paths, files them and then sorts the id index.
 * FindPath reads only that index and FindNearestPath only the lists, so the two must change
 * together. The list array lies in raw memory, so its elements are constructed and destroyed by
 * hand.
 */
#include "Code/Game/items/XPathManager.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XPath_Linear.h"
#include "Code/Game/items/XPath_Network.h"
#include "Code/Game/items/XPath_Spline.h"
#include "Kordwell/core/KWMemory.h"

#include <algorithm>
#include <new>

namespace {

// The order of the tests decides when several bits are set: 0x204 goes to list 2 and 0x280 to list
// 4.
int ListOfFlags(uint32_t flags)
{
    if (flags & 0x4) return 2;
    if (flags & 0x200) return 4;
    if (flags & 0x80) return 3;
    if (flags & 0x400) return 5;
    return 0;
}

// The kind is compared whole, not as a mask, so 0x204 gives -1 here although the same value as
// record flags has a list.
int ListOfKind(int32_t kind)
{
    switch (kind) {
    case 0:
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 0x80: return 3;
    case 0x200: return 4;
    case 0x400: return 5;
    default: return -1;
    }
}

const KWClassRecord* ClassOfRecord(const XPathRecord& r)
{
    // Tested before the spline flag, so a network record stays a network even with that flag set.
    if (r.Kind16() == XPathRecord::kNetwork) return &XPath_Network::s_Class;
    if (r.flags & XPathRecord::kSpline) return &XPath_Spline::s_Class;
    return &XPath_Linear::s_Class;
}

}  // namespace

void XPathManager::CreateLists()
{
    if (m_pLists) return;
    void* mem = MemAlloc(kListCount * sizeof(GrowableArray<XPath*>));
    // A failed allocation leaves m_pLists null, which the other methods treat as having no paths.
    if (!mem) return;
    m_pLists = static_cast<GrowableArray<XPath*>*>(mem);
    for (int i = 0; i < kListCount; ++i) new (&m_pLists[i]) GrowableArray<XPath*>(0, 4);
}

// Adds to whatever the lists hold; without a Clear before a second build, each usable record would
// get another path object.
void XPathManager::Build()
{
    if (!m_pLists) return;
    const KWHashCodeTable* table = g_GameItemEnv.GetPathTable(0xFFFF);
    if (!table || !table->Entries()) return;
    const auto* records = reinterpret_cast<const XPathRecord*>(table->Entries());
    for (int32_t k = 0; k < table->m_Count; ++k) {
        const XPathRecord& r = records[k];
        if (r.id == 0xFFFFFFFFu) continue;
        auto* path = static_cast<XPath*>(ClassOfRecord(r)->Create());
        if (!path) continue;
        if (path->SetUpFromRecord(&r))
            m_pLists[ListOfFlags(r.flags)].Add(path);
        else
            delete path;
    }
    RebuildIndex();
}

void XPathManager::RebuildIndex()
{
    m_ById.ClearGrowableArray(false);
    for (int i = 0; m_pLists && i < kListCount; ++i)
        for (XPath* path : m_pLists[i]) m_ById.Add({path->GetId(), path});
    // A plain sort could swap entries of equal id, and FindPath would then return a path from a
    // later list.
    std::stable_sort(m_ById.begin(), m_ById.end(), [](const IdEntry& a, const IdEntry& b) { return a.id < b.id; });
}

void XPathManager::Clear()
{
    if (!m_pLists) return;
    for (int i = 0; i < kListCount; ++i) {
        for (XPath* path : m_pLists[i]) delete path;
        m_pLists[i].ClearGrowableArray(true);
    }
    // The index holds bare pointers to the paths just deleted, so it has to be emptied along with
    // the lists.
    m_ById.ClearGrowableArray(true);
}

void XPathManager::Destroy()
{
    if (!m_pLists) return;
    Clear();
    // Clear has to come first, since it walks the lists to delete the paths, and the destructors
    // before the memory is freed. The null pointer at the end makes a further call, such as the
    // one from the manager's own destructor, do nothing.
    for (int i = 0; i < kListCount; ++i) m_pLists[i].~GrowableArray<XPath*>();
    MemFree(m_pLists);
    m_pLists = nullptr;
}

XPath* XPathManager::FindPath(HashCode id) const
{
    if (id == 0 || id == 0xFFFFFFFFu || !m_pLists) return nullptr;
    const IdEntry* end = m_ById.end();
    const IdEntry* at =
        std::lower_bound(m_ById.begin(), end, id, [](const IdEntry& e, HashCode key) { return e.id < key; });
    // The search stops at the first id not below the key: with ids 3, 7 and 9, a lookup of 5 lands
    // on 7 and this test turns it into null.
    return at != end && at->id == id ? at->path : nullptr;
}

bool XPathManager::FindNearestPath(const KWVector& position, int32_t kind, HashCode* outId, int32_t* outIndex) const
{
    const int list = ListOfKind(kind);
    // The outputs are left untouched on this return.
    if (list < 0 || !m_pLists || m_pLists[list].GetCount() == 0) return false;
    *outId = 0xFFFFFFFFu;
    *outIndex = -1;
    float best = 1e8f;
    for (XPath* path : m_pLists[list]) {
        int32_t index = -1;
        const float d = path->FindNearestPoint(position, &index, 0);
        // Negative distances are skipped, a tie keeps the earlier path, and a path 1e8 or farther
        // away is not chosen. The result is still true then, so callers must check the index.
        if (d >= 0.0f && d < best) {
            best = d;
            *outId = path->GetId();
            *outIndex = index;
        }
    }
    return true;
}

int32_t XPathManager::GetPathCount() const
{
    int32_t n = 0;
    for (int i = 0; m_pLists && i < kListCount; ++i) n += m_pLists[i].GetCount();
    return n;
}
