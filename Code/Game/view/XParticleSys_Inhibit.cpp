/*
 * Makes a custom particle system whose emitter is marked stopped as part of binding it.
 */
#include "Code/Game/view/XParticleSys_Inhibit.h"

#include <new>

const KWClassRecord XParticleSys_Inhibit::s_Class = {&XParticleSys_CustomBase::s_Class, "XParticleSys_Inhibit",
                                                     int32_t(sizeof(XParticleSys_Inhibit)),
                                                     &XParticleSys_Inhibit::Create, nullptr};

void* XParticleSys_Inhibit::Create()
{
    void* mem = MemAlloc(sizeof(XParticleSys_Inhibit));
    return mem ? new (mem) XParticleSys_Inhibit : nullptr;
}

bool XParticleSys_Inhibit::Bind(KWGeoFile* file, HashCode code)
{
    const bool bound = KWBaseParticleSys::Bind(file, code);
    // Set after the base bind so that nothing the bind writes can replace it, and set even when
    // the bind reports failure.
    m_Stopped = 1;
    return bound;
}
