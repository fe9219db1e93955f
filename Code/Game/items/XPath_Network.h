#pragma once
// XPath_Network: a path whose edges are the record's link records (a graph of points).
// Each point keeps the points linked to it.
#include "Code/Game/items/XPath_Linear.h"

class XPath_Network : public XPath_Linear {
public:
    XPath_Network() = default;
    ~XPath_Network() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    int32_t GetSize() override;
    bool AllocatePointTables(int32_t count) override;
    void BuildSegments(const XPathRecord* record) override;

    // The points linked to point i (null outside the table).
    const GrowableArray<int16_t>* GetNeighbours(int32_t i) const
    {
        return i >= 0 && i < m_NeighbourCount ? &m_pNeighbours[i] : nullptr;
    }

    static void* Create();
    static const KWClassRecord s_Class;

private:
    void FreeTables();

    GrowableArray<int16_t>* m_pNeighbours = nullptr;  // one per point, grow step 8
    int32_t m_NeighbourCount = 0;
    GrowableArray<KWVector> m_Extra[2] = {GrowableArray<KWVector>{0, 5}, GrowableArray<KWVector>{0, 5}};
};
