#pragma once
// XPathManager: the level's paths. At level load it wraps every path record of the
// level's first map in a path object of its kind (network, spline or linear) and files
// it in one of six lists by the record's flags; it finds paths by id (through an index
// sorted by id, rebuilt whenever the lists change) and the path nearest to a position in
// the list of a kind. It is created with the game world,
// emptied at level end and destroyed with the world.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XPath;

class XPathManager {
public:
    static constexpr int kListCount = 6;

    XPathManager() = default;
    ~XPathManager() { Destroy(); }
    XPathManager(const XPathManager&) = delete;
    XPathManager& operator=(const XPathManager&) = delete;

    // Init: six empty lists.
    void CreateLists();
    // BuildFromMap: the paths of the map the world answers for zone code 0xFFFF; list by
    // flags 0x4 → 2, else 0x200 → 4, else 0x80 → 3, else 0x400 → 5, else 0 (list 1 stays
    // empty). A path whose set-up fails is destroyed.
    void Build();
    // Destroys every path and empties every list (level end).
    void Clear();
    // Destroys the paths and the lists.
    void Destroy();

    // The first path with the id over lists 0-5; null for 0 and -1.
    XPath* FindPath(HashCode id) const;
    // The path of the kind's list (0 or 1 → 0, 2 → 1, 4 → 2, 0x80 → 3, 0x200 → 4,
    // 0x400 → 5) whose nearest point is nearest; false for an empty list (or another
    // kind); true with id and index -1 when no path has a point.
    bool FindNearestPath(const KWVector& position, int32_t kind, HashCode* outId, int32_t* outIndex) const;

    // List i (null before CreateLists or outside 0-5).
    const GrowableArray<XPath*>* GetList(int i) const
    {
        return m_pLists && i >= 0 && i < kListCount ? &m_pLists[i] : nullptr;
    }
    int32_t GetPathCount() const;

private:
    // A path of the lists under its id; the index holds every path sorted by id, paths of
    // one id in list order, so a lookup finds the same path a scan of lists 0-5 would.
    struct IdEntry {
        HashCode id;
        XPath* path;
    };
    void RebuildIndex();

    GrowableArray<XPath*>* m_pLists = nullptr;
    GrowableArray<IdEntry> m_ById{0, 16};
};
