#include "Code/Game/player/XItemHandler_MagneticArc.h"

#include "Code/Game/player/XEffect_Arc.h"

#include <new>

const KWClassRecord XItemHandler_MagneticArc::s_Class = {&XItemHandler_ElectricityArc::s_Class,
                                                         "XItemHandler_MagneticArc",
                                                         int32_t(sizeof(XItemHandler_MagneticArc)),
                                                         &XItemHandler_MagneticArc::Create, nullptr};

void* XItemHandler_MagneticArc::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_MagneticArc));
    return mem ? new (mem) XItemHandler_MagneticArc() : nullptr;
}

bool XItemHandler_MagneticArc::SetUp()
{
    if (!XItemHandler::SetUp()) return false;
    if ((m_pArcs[0] = MakeArc(kBeamTexture, kMagneticColour, 0.5f, 1.5f, 0, 0, 0)) != nullptr) m_pArcs[0]->AddWobble();
    // The spiral takes its segment length from its fixed count.
    if ((m_pSecondArc = MakeArc(kBeamTexture, kMagneticColour, 0.25f, 0.0f, 12, 0, 0)) != nullptr)
        m_pSecondArc->AddSpiral(0, 0.5f, 0.5f, 1.5f);
    return true;
}
