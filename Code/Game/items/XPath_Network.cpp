/*
 * Turns link records into a segment list and, for each point, a list of its neighbours.
 * AllocatePointTables has to run before BuildSegments, because a link whose points lie outside the
 * table still gives a segment but no neighbours.
 */
#include "Code/Game/items/XPath_Network.h"

#include <new>

const KWClassRecord XPath_Network::s_Class = {&XPath_Linear::s_Class, "XPath_Network",
                                              int32_t(sizeof(XPath_Network)), &XPath_Network::Create, nullptr};

void* XPath_Network::Create()
{
    void* mem = MemAlloc(sizeof(XPath_Network));
    return mem ? new (mem) XPath_Network() : nullptr;
}

XPath_Network::~XPath_Network() { FreeTables(); }

void XPath_Network::FreeTables()
{
    // The arrays were built by placement new in raw memory, so each is destroyed by hand before
    // the block goes. Resetting pointer and count lets the destructor run this again after an
    // earlier call.
    for (int32_t i = 0; i < m_NeighbourCount; ++i) m_pNeighbours[i].~GrowableArray<int16_t>();
    MemFree(m_pNeighbours);
    m_pNeighbours = nullptr;
    m_NeighbourCount = 0;
}

bool XPath_Network::AllocatePointTables(int32_t count)
{
    FreeTables();
    if (count <= 0) return true;
    m_pNeighbours = static_cast<GrowableArray<int16_t>*>(MemAlloc(uint32_t(count) * sizeof(GrowableArray<int16_t>)));
    if (!m_pNeighbours) return false;
    for (int32_t i = 0; i < count; ++i) new (&m_pNeighbours[i]) GrowableArray<int16_t>(0, 8);
    m_NeighbourCount = count;
    return true;
}

void XPath_Network::BuildSegments(const XPathRecord* record)
{
    // The map's link check keeps every link record inside the part and its two point
    // indices below the point count.
    for (int32_t k = 0; k < int32_t(record->linkCount); ++k) {
        const uint16_t* link = record->Link(k);
        const auto a = int16_t(link[0]), b = int16_t(link[1]);
        m_Segments.Add({a, b, 0});
        if (a < m_NeighbourCount && b < m_NeighbourCount) {
            // Links work both ways: link (2, 5) puts 5 in the list of point 2 and 2 in the list of
            // point 5.
            m_pNeighbours[a].Add(b);
            m_pNeighbours[b].Add(a);
        }
    }
}

int32_t XPath_Network::GetSize()
{
    int32_t entries = 0;
    for (int32_t i = 0; i < m_NeighbourCount; ++i) entries += m_pNeighbours[i].GetCount();
    // With empty extra arrays, 4 points and 3 links have 6 neighbour entries: 120 + 64 + 24 + 18 =
    // 226.
    return 120 + 16 * m_NeighbourCount + 4 * entries + 16 * (m_Extra[0].GetCount() + m_Extra[1].GetCount()) +
           6 * m_Segments.GetCount();
}
