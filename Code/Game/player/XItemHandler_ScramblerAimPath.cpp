/*
 * Sets up one arc effect on the item and lets a caller reshape it. SetUp creates the arc and fixes
 * its look, and SetPath then overwrites its curve values on each call, so SetPath has no effect
 * until SetUp has run.
 */
#include "Code/Game/player/XItemHandler_ScramblerAimPath.h"

#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XPlayerVariantTable.h"

#include <new>

const KWClassRecord XItemHandler_ScramblerAimPath::s_Class = {&XItemHandler::s_Class, "XItemHandler_ScramblerAimPath",
                                                              int32_t(sizeof(XItemHandler_ScramblerAimPath)),
                                                              &XItemHandler_ScramblerAimPath::Create, nullptr};

void* XItemHandler_ScramblerAimPath::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ScramblerAimPath));
    // Placement new runs on the block from MemAlloc, so a failed allocation gives null and no
    // constructor call.
    return mem ? new (mem) XItemHandler_ScramblerAimPath() : nullptr;
}

bool XItemHandler_ScramblerAimPath::SetUp()
{
    if (!XItemHandler::SetUp()) return false;
    m_pPathArc = m_Effects.CreateArcEffect(XPlayerVariantTable::GetPlayerFile(), kPathTexture, 2);
    if (m_pPathArc) {
        m_pPathArc->m_Colour = kPathColour;
        m_pPathArc->m_Width = 0.2f;
        m_pPathArc->m_SegmentLength = 1.0f;
    }
    // A missing arc does not fail the set-up: the item stays usable and SetPath returns early.
    return true;
}

void XItemHandler_ScramblerAimPath::SetPath(const KWVector& start, const KWVector& end, float gravity,
                                            float launchHeight, int32_t points)
{
    if (!m_pPathArc) return;
    m_pPathArc->m_Gravity = gravity;
    m_pPathArc->m_LaunchHeight = launchHeight;
    m_pPathArc->m_PointCount = points;
    m_pPathArc->m_Start = start;
    m_pPathArc->m_End = end;
}
