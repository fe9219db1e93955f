/*
 * Keeps the navigation meshes of a level in one block of raw memory and matches them to the ids
 * the maps place. Resize does the constructing and destroying of entries; Update adds missing ids
 * through it and empties the table on a level change, and the searches scan from the front. A
 * pointer from FindNavMesh holds only until the table next grows or empties, since the block can
 * move. An entry whose id is no longer collected stays until the table is emptied.
 */
#include "Code/Game/ai/XNavMeshList.h"

#include <algorithm>
#include <new>

#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoNavMesh.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"

KW_STATIC_ORDER(KW_PRIO_GAME_ARRAYS) GrowableArray<XLevelNavData*> g_LevelNavData(0, 4);
KW_STATIC_ORDER(KW_PRIO_GAME_ARRAYS) XNavMeshList g_NavMeshList;

XLevelNavData::~XLevelNavData()
{
    for (void*& b : m_Buffers) {
        MemFree(b);
        b = nullptr;
    }
}

XNavMeshList::~XNavMeshList() { Resize(0); }

void XNavMeshList::Resize(uint32_t n, int32_t step)
{
    if (step != -1) m_GrowStep = step;
    if (n == 0) {
        for (uint32_t i = 0; i < m_Count; ++i) m_pEntries[i].~XNavMesh();
        MemFree(m_pEntries);
        m_pEntries = nullptr;
        m_Capacity = m_Count = 0;
        return;
    }
    if (!m_pEntries) {
        m_pEntries = static_cast<XNavMesh*>(MemAlloc(uint32_t(sizeof(XNavMesh) * n)));
        if (!m_pEntries) return;
        for (uint32_t i = 0; i < n; ++i) new (&m_pEntries[i]) XNavMesh();
        m_Capacity = m_Count = n;
        return;
    }
    if (n > m_Capacity) {
        // Without a step, 100 entries grow by 100 / 8 = 12, and 16 entries by the minimum of 4.
        uint32_t grow = m_GrowStep > 0 ? uint32_t(m_GrowStep) : std::clamp(m_Count / 8, 4u, 1024u);
        const uint32_t capacity = std::max(m_Capacity + grow, n);
        // The entries hold only heap pointers of their own: they move as bytes.
        auto* moved = static_cast<XNavMesh*>(MemRealloc(m_pEntries, uint32_t(sizeof(XNavMesh) * capacity)));
        if (!moved) return;
        m_pEntries = moved;
        m_Capacity = capacity;
    }
    // At most one of these two loops does work: growing constructs the new entries, shrinking
    // destroys the surplus ones and keeps the block.
    for (uint32_t i = m_Count; i < n; ++i) new (&m_pEntries[i]) XNavMesh();
    for (uint32_t i = n; i < m_Count; ++i) m_pEntries[i].~XNavMesh();
    m_Count = n;
}

XNavMesh* XNavMeshList::FindNavMesh(HashCode id)
{
    for (uint32_t i = 0; i < m_Count; ++i)
        if (m_pEntries[i].m_Id == id) return &m_pEntries[i];
    return nullptr;
}

HashCode XNavMeshList::FindTriangleAt(const KWVector& point, int32_t* triangle, int32_t* regionKey)
{
    for (uint32_t i = 0; i < m_Count; ++i) {
        XNavMesh& mesh = m_pEntries[i];
        const int32_t t = mesh.FindTriangleAt(point);
        if (t < 0) continue;
        if (triangle) *triangle = t;
        if (regionKey) *regionKey = mesh.GetEntity() ? mesh.GetRegionOfTriangle(t) : -1;
        return mesh.m_Id;
    }
    return 0;
}

uint32_t XNavMeshList::Update()
{
    const HashCode level = GetCurrentLevelCode();
    if (level != m_Level) {
        Resize(0);
        m_Level = level;
    }
    GrowableArray<HashCode> ids(0, 16);
    g_GameItemEnv.CollectNavMeshEntities(ids, XGameItemEnv::kAllMaps);
    for (const HashCode id : ids) {
        if (FindNavMesh(id)) continue;
        XNavMesh fresh;
        fresh.m_Id = id;
        const uint32_t at = m_Count;
        Resize(at + 1);
        // When memory runs out, Resize leaves the count as it was; the id then has no entry and is
        // tried again at the next Update.
        if (m_Count == at + 1) m_pEntries[at] = fresh;
    }
    return uint32_t(ids.GetCount());
}

void XNavMeshList::Release()
{
    // The entries point into the navigation file's meshes: they go with it, so that
    // entering the same level again starts from a fresh table.
    Resize(0);
    m_Level = 0;
    ReleaseGeoFileByHash(kNavigationFile, false);
    for (XLevelNavData*& d : g_LevelNavData) {
        delete d;
        d = nullptr;
    }
    g_LevelNavData.SetCount(0);
}
