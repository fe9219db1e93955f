#pragma once
// A game item for tests that answers locator queries from records the test gives it:
// per hash code (a marker, the shape queries 0x10000001 / 0x10000010, a foot locator)
// a list of 48-byte records, already in world space. Header-only: only the game's tests
// include it.
#include "Code/Game/items/XItem.h"
#include "Kordwell/math/KWLocatorRecord.h"

#include <map>
#include <vector>

namespace TestSupport {

class ShapeItem : public XItem {
public:
    static KWLocatorRecord Sphere(const KWVector& centre, float radius, uint16_t part = 0)
    {
        KWLocatorRecord r{};
        r.m_Position = centre;
        r.m_Rotation = KWQuat{0, 0, 0, 1};
        r.m_Size[0] = radius;
        r.m_Id = part;
        return r;
    }

    void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags) override
    {
        (void)flags;
        auto it = records.find(hashCode);
        if (it == records.end()) return;
        for (const KWLocatorRecord& r : it->second) array->Add(r);
    }
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override
    {
        (void)flags, (void)extra;
        auto it = records.find(hashCode);
        if (it == records.end() || it->second.empty()) return 0;
        *out = it->second.front();
        return hashCode;
    }

    std::map<uint32_t, std::vector<KWLocatorRecord>> records;
};

}  // namespace TestSupport
