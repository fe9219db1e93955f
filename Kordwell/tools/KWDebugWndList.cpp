/*
 * Keeps debug windows in a doubly linked list whose order decides their menu ids, opens them by id
 * and writes their placement to the settings. Window destructors and DeleteWindows both go through
 * RemoveWindow, which finds a node by its window pointer and does nothing when there is none.
 * RegisterTraceControls publishes the list in g_DebugWndList and hands the trace switches to the
 * watcher.
 */
#include "Kordwell/tools/KWDebugWndList.h"

#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/tools/KWWatcher.h"

KWDebugWndList* g_DebugWndList = nullptr;
KWTraceSwitches g_TraceSwitches;

KWDebugWindow::~KWDebugWindow()
{
    if (g_DebugWndList) g_DebugWndList->RemoveWindow(this);
}

bool KWDebugWndList::AddWindow(KWDebugWindow* window)
{
    auto* node = static_cast<KWDebugWndNode*>(MemAlloc(sizeof(KWDebugWndNode)));
    if (!node) return false;
    node->m_pWindow = window;
    node->m_pNext = nullptr;
    // New nodes go to the tail, so windows already registered keep their menu ids.
    node->m_pPrev = m_pLast;
    if (m_pLast)
        m_pLast->m_pNext = node;
    else
        m_pFirst = node;
    m_pLast = node;
    return true;
}

void KWDebugWndList::RemoveWindow(KWDebugWindow* window)
{
    for (KWDebugWndNode* n = m_pFirst; n; n = n->m_pNext) {
        if (n->m_pWindow != window) continue;
        if (n->m_pPrev)
            n->m_pPrev->m_pNext = n->m_pNext;
        else
            m_pFirst = n->m_pNext;
        if (n->m_pNext)
            n->m_pNext->m_pPrev = n->m_pPrev;
        else
            m_pLast = n->m_pPrev;
        MemFree(n);
        // The loop must end here, since its step would read the freed node.
        return;
    }
}

void KWDebugWndList::SetOwner(void* owner, int32_t baseId)
{
    m_pOwner = owner;
    m_BaseId = baseId;
}

bool KWDebugWndList::OpenWindow(int32_t menuId)
{
    const int32_t index = menuId - m_BaseId;
    if (index < 0) return false;
    // Ids count windows in list order, passing over nodes without one: with a base of 100, id 102
    // opens the third window.
    int32_t i = 0;
    for (KWDebugWndNode* n = m_pFirst; n; n = n->m_pNext) {
        if (!n->m_pWindow) continue;
        if (i++ != index) continue;
        if (!n->m_pWindow->IsOpen()) n->m_pWindow->Open();
        SavePlacement(n->m_pWindow);
        break;
    }
    return true;
}

void KWDebugWndList::SavePlacement(KWDebugWindow* window)
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    window->GetRect(x, y, w, h);
    const KWString name = "PC" + window->m_Name + "DebugWnd";
    KWSettingsSection s(name.Text());
    // A negative coordinate is passed as its 32-bit pattern, so a left edge of -8 becomes
    // 4294967288.
    s.SetUnsigned("X", uint32_t(x));
    s.SetUnsigned("Y", uint32_t(y));
    s.SetUnsigned("W", uint32_t(w));
    s.SetUnsigned("H", uint32_t(h));
    s.SetUnsigned("Visible", window->IsOpen() ? 1 : 0);
}

void KWDebugWndList::DeleteWindows()
{
    m_pOwner = nullptr;
    // The node goes first, so that the window's own unlinking finds nothing left to do.
    while (KWDebugWndNode* n = m_pFirst) {
        KWDebugWindow* window = n->m_pWindow;
        RemoveWindow(window);
        delete window;
    }
}

bool RegisterTraceControls(KWDebugWndList* list)
{
    g_DebugWndList = list;
    // The list is already published at this point; without a watcher the switches just keep their
    // values.
    if (!g_Watcher) return true;
    KWWatcher& w = *g_Watcher;
    w.AddSectionByName("TRACE Control", 0, "-Engine-", 1);
    const uint32_t engine = w.AddSectionByName("Engine", 0, "TRACE Control", 1);
    const uint32_t game = w.AddSectionByName("Game", 0, "TRACE Control", 1);
    struct Switch {
        uint32_t section;
        const char* name;
        uint8_t* value;
    } switches[] = {
        {engine, "TRACE_INFO On", &g_TraceSwitches.m_EngineInfo},
        {engine, "Short Messages", &g_TraceSwitches.m_EngineShort},
        {engine, "File Messages", &g_TraceSwitches.m_EngineFiles},
        {game, "TRACE_INFO On", &g_TraceSwitches.m_GameInfo},
        {game, "Short Messages", &g_TraceSwitches.m_GameShort},
    };
    // The section handle tells the two "TRACE_INFO On" items apart.
    for (const Switch& s : switches) w.SetItemPersistent(w.AddItem(s.name, s.section, KWWatcher::kBool, s.value), true);
    return true;
}

void DeleteDebugWndList()
{
    KWDebugWndList* list = g_DebugWndList;
    if (!list) return;
    // The windows go while g_DebugWndList is still set, because their destructors look the list up
    // through it.
    list->DeleteWindows();
    g_DebugWndList = nullptr;
    list->~KWDebugWndList();
    MemFree(list);
}
