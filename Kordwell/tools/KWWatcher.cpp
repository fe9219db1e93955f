#include "Kordwell/tools/KWWatcher.h"

KWWatcher* g_Watcher = nullptr;

void KWWatcher::DeleteInstance()
{
    delete g_Watcher;
    g_Watcher = nullptr;
}
