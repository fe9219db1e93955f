#pragma once
// XNavMeshList: the level's navigation table, one XNavMesh per navigation mesh that the
// maps place, keyed by the placing object's id. It refreshes itself from the maps every
// frame and empties itself when the level changes. One static object.
#include <cstdint>

#include "Code/Game/ai/XNavMesh.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"

// Level-wide objects owning six heap buffers (nothing adds to them yet; the table frees
// them at level end).
struct XLevelNavData : KWObject {
    virtual ~XLevelNavData();
    void* m_Buffers[6] = {};
};
extern GrowableArray<XLevelNavData*> g_LevelNavData;

class XNavMeshList {
public:
    XNavMeshList() = default;
    virtual ~XNavMeshList();
    XNavMeshList(const XNavMeshList&) = delete;
    XNavMeshList& operator=(const XNavMeshList&) = delete;

    // Makes the count n: 0 frees the block; growing beyond the capacity grows by the
    // step (0: count / 8 within 4..1024), at least to n. A step other than -1 is kept.
    void Resize(uint32_t n, int32_t step = -1);
    XNavMesh* FindNavMesh(HashCode id);
    // The id of the first mesh with a triangle under the point (0 when none), with the
    // triangle and its region key (-1 without an entity).
    HashCode FindTriangleAt(const KWVector& point, int32_t* triangle, int32_t* regionKey);
    // Empties the table on a level change, then adds an entry for every navigation mesh
    // id the maps place that has none; returns how many ids were collected.
    uint32_t Update();
    // Level end: the table empties, the navigation file goes and the level-wide objects
    // are freed.
    void Release();

    uint32_t GetCount() const { return m_Count; }
    uint32_t GetCapacity() const { return m_Capacity; }
    XNavMesh& At(uint32_t i) { return m_pEntries[i]; }
    HashCode GetLevel() const { return m_Level; }

    static constexpr HashCode kNavigationFile = 0x0100000eu;

private:
    uint32_t m_Capacity = 0;
    int32_t m_GrowStep = 0;
    uint32_t m_Count = 0;
    XNavMesh* m_pEntries = nullptr;
    HashCode m_Level = 0;
};

extern XNavMeshList g_NavMeshList;
