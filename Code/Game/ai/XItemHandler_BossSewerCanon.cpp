#include "Code/Game/ai/XItemHandler_BossSewerCanon.h"

#include "Code/Game/app/XStandInLog.h"

#include <new>

const KWClassRecord XItemHandler_BossSewerCanon::s_Class = {&XItemHandler_Hittable::s_Class,
                                                            "XItemHandler_BossSewerCanon",
                                                            int32_t(sizeof(XItemHandler_BossSewerCanon)),
                                                            &XItemHandler_BossSewerCanon::Create, nullptr};

void* XItemHandler_BossSewerCanon::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_BossSewerCanon));
    return mem ? new (mem) XItemHandler_BossSewerCanon() : nullptr;
}

int32_t XItemHandler_BossSewerCanon::Activate()
{
    XStandInLog::Note("CanonActivate", uint32_t(canonState));
    if (canonState != CANON_FIRING) {
        canonState = CANON_FIRING;
        m_FireTime = 5.0f;
        m_HoldTime = 1.3f;
    }
    return CANON_FIRING;
}

void XItemHandler_BossSewerCanon::Deactivate()
{
    canonState = CANON_ARMED;
    XStandInLog::Note("CanonDeactivate");
}
