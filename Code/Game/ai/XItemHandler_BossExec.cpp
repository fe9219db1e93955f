#include "Code/Game/ai/XItemHandler_BossExec.h"

#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

const KWClassRecord XItemHandler_BossExec::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_BossExec",
                                                      int32_t(sizeof(XItemHandler_BossExec)),
                                                      &XItemHandler_BossExec::Create, nullptr};

void* XItemHandler_BossExec::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossExec));
    return mem ? new (mem) XItemHandler_BossExec() : nullptr;
}

bool XItemHandler_BossExec::Init(int32_t entity, HashCode file)
{
    XStandInLog::Note("BossExecInit", uint32_t(entity), file);
    const HashCode code = file == 0xFFFFFFFFu ? GetCurrentLevelCode() : file;
    KWGeoFile* geo = GetOrLoadGeoFile(code, "XItemHandler_BossExec");
    XItem* item = GetItem();
    if (!item || !GetLoadedGeoImage(geo)) return false;
    KWItemAnimator* animator = CreateItemAnimator(geo, uint32_t(entity));
    if (!animator) return false;
    item->AddAnimator(animator);
    return true;
}

bool XItemHandler_BossExec::Attach(XTrigger_BossExecController* controller, int32_t index)
{
    if (!controller) return false;
    m_pController = controller;
    m_ChildIndex = index;
    m_Mode = 1;
    m_PartState = STATE_WAITING;
    XStandInLog::Note("BossExecAttach", uint32_t(index));
    return true;
}

bool XItemHandler_BossExec::Open(int32_t mode, float minTime, float maxTime)
{
    if (m_PartState != STATE_READY) return false;
    m_Mode = mode;
    m_MinTime = minTime;
    m_MaxTime = maxTime;
    m_PartState = STATE_OPEN;
    XStandInLog::Note("BossExecOpen", uint32_t(mode), uint32_t(minTime));
    return true;
}

void XItemHandler_BossExec::Close()
{
    if (m_PartState == STATE_WAITING) m_PartState = STATE_STARTING;
    XStandInLog::Note("BossExecClose", uint32_t(m_ChildIndex));
}
