#include "Kordwell/files/KWLoadQueue.h"

KWLoadQueue* g_LoadQueue = nullptr;

void SetLoadQueue(KWLoadQueue* queue) { g_LoadQueue = queue; }

void DestroyLoadQueue()
{
    delete g_LoadQueue;
    g_LoadQueue = nullptr;
}
