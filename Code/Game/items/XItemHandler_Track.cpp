#include "Code/Game/items/XItemHandler_Track.h"

#include "Code/Game/app/XStandInLog.h"

#include <new>

const KWClassRecord XItemHandler_Track::s_Class = {&XItemHandler::s_Class, "XItemHandler_Track",
                                                   int32_t(sizeof(XItemHandler_Track)), &XItemHandler_Track::Create,
                                                   nullptr};

void* XItemHandler_Track::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Track));
    return mem ? new (mem) XItemHandler_Track() : nullptr;
}

bool XItemHandler_Track::Build(KWTrigger* owner, HashCode dataFile, bool patternMode, int32_t itemB, int32_t itemC,
                               int32_t roundLimit, float interval)
{
    m_pOwnerTrigger = owner;
    m_DataFile = dataFile;
    m_PatternMode = patternMode ? 1 : 0;
    m_ItemB = itemB;
    m_ItemC = itemC;
    m_RoundLimit = roundLimit;
    m_PatternInterval = interval;
    m_Paused = 0;
    XStandInLog::Note("TrackBuild", dataFile, m_PatternMode);
    return true;
}
