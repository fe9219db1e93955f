#pragma once
// The debug window list and the trace controls. Engine start-up creates the list as its
// last step and registers the trace switches in the watcher with it; the game's
// developer menu opens a registered debug window by menu id, and each such window's
// placement is kept in the settings section "PC" + name + "DebugWnd". Engine shutdown
// deletes every window still registered and the list.
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

#include <cstdint>

// What the list needs of a debug window: the engine's window class provides it.
class KWDebugWindow : public KWObject {
public:
    KWDebugWindow() = default;
    // Leaves the list (g_DebugWndList) when the window is registered there.
    virtual ~KWDebugWindow();
    KWDebugWindow(const KWDebugWindow&) = delete;
    KWDebugWindow& operator=(const KWDebugWindow&) = delete;

    // True while the window is in the display's window tree.
    virtual bool IsOpen() = 0;
    // Adds the window to the display.
    virtual void Open() = 0;
    // Left, top, width and height of the window.
    virtual void GetRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) = 0;

    // Forms the settings section of the window's placement.
    KWString m_Name;
};

struct KWDebugWndNode {
    KWDebugWndNode* m_pPrev;
    KWDebugWndNode* m_pNext;
    KWDebugWindow* m_pWindow;
};

class KWDebugWndList : public KWObject {
public:
    // Appends the window (false when memory runs out); RemoveWindow takes it out.
    bool AddWindow(KWDebugWindow* window);
    void RemoveWindow(KWDebugWindow* window);

    // The window that offers the list in its menu, and the menu id of the first window.
    void SetOwner(void* owner, int32_t baseId);
    // Opens the registered window of that menu id unless it is open, and saves its
    // placement. False for an id below the base; true otherwise, found or not.
    bool OpenWindow(int32_t menuId);
    // Writes "X", "Y", "W", "H" and "Visible" into "PC" + name + "DebugWnd".
    static void SavePlacement(KWDebugWindow* window);
    // Clears the owner and deletes every registered window.
    void DeleteWindows();

    KWDebugWndNode* m_pFirst = nullptr;
    KWDebugWndNode* m_pLast = nullptr;
    void* m_pOwner = nullptr;  // the window whose menu offers the list
    int32_t m_BaseId = 0;
};

extern KWDebugWndList* g_DebugWndList;

// The five trace switches, all starting true; "File Messages" is read by the geometry
// sub-file loader before it names a file in a trace message.
struct KWTraceSwitches {
    uint8_t m_EngineInfo = 1;      // "-Engine-"/"TRACE Control"/"Engine": "TRACE_INFO On"
    uint8_t m_EngineShort = 1;     // "Short Messages"
    uint8_t m_EngineFiles = 1;     // "File Messages"
    uint8_t m_GameInfo = 1;        // "-Engine-"/"TRACE Control"/"Game": "TRACE_INFO On"
    uint8_t m_GameShort = 1;       // "Short Messages"
};
extern KWTraceSwitches g_TraceSwitches;

// Stores the list in g_DebugWndList and registers the sections "TRACE Control",
// "Engine" and "Game" and the five switches as persistent watch items; true.
bool RegisterTraceControls(KWDebugWndList* list);
// Deletes the registered windows and the list held by g_DebugWndList.
void DeleteDebugWndList();
