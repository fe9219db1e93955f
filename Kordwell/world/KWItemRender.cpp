/*
 * Makes the base render component creatable through its class record; creation gives null when
 * memory runs out.
 */
#include "Kordwell/world/KWItemRender.h"

#include <new>

const KWClassRecord KWItemRender::s_Class = {nullptr, "KWItemRender", sizeof(KWItemRender), &KWItemRender::Create,
                                             nullptr};

void* KWItemRender::Create()
{
    void* mem = MemAlloc(sizeof(KWItemRender));
    return mem ? new (mem) KWItemRender() : nullptr;
}
