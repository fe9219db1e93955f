/*
 * Adds nothing to the base animator but its class record and a factory, which returns null when
 * the allocation fails.
 */
#include "Kordwell/anim/KWItemAnimator_ForceFeedback.h"

#include <new>

const KWClassRecord KWItemAnimator_ForceFeedback::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_ForceFeedback",
                                                             sizeof(KWItemAnimator_ForceFeedback),
                                                             &KWItemAnimator_ForceFeedback::Create, nullptr};

void* KWItemAnimator_ForceFeedback::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_ForceFeedback));
    return mem ? new (mem) KWItemAnimator_ForceFeedback() : nullptr;
}
