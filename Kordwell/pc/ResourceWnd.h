#pragma once
// The engine's resource inspector: one of several views of engine resources, chosen
// from its "View" menu: a heap and its blocks, the loaded and queued files, the timing
// histograms, the item environment's maps and views, and the window tree. Each view
// adds its own menus after "View" while it is active. The view and the heap view's cell
// unit and scale are kept in the settings section "ResourceWnd".
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWStringArray.h"
#include "Kordwell/pc/PCInfoTreeWnd.h"

#include <cstdint>

class KWHeap;
class KWGeoFile;
struct KWBlockHeader;

class ResourceWnd : public PCInfoTreeWnd {
public:
    enum View : uint32_t {
        kHeap = 1,
        kReset = 2,
        kFiles = 3,
        kSound = 4,
        kHistograms = 5,
        kFileSystem = 6,
        kWindows = 7,
        kItemEnv = 8,
    };
    // The heap view's counters, worked out by walking its blocks.
    struct HeapCounters {
        uint32_t size, freeBytes, largestFree, alloc, deferred, cached;
    };

    ResourceWnd();

    bool OnFirstUpdate() override;
    bool OnUpdate() override;
    bool OnDraw() override;
    void OnMouseDown(uint32_t buttons) override;
    bool OnMenuCommand(int32_t command) override;

    // The menus of the current view, after "View".
    virtual void BuildViewMenu();
    // Called before the view changes (nothing here).
    virtual void OnViewChanging() {}
    // A command of the current view (ids from 0x30000000).
    virtual void OnViewCommand(int32_t command);

    void WriteSettings();
    // The heap view's counters for a heap.
    static HeapCounters CountHeap(KWHeap& heap);
    // The block in use under a screen point of the heap map, or null.
    KWBlockHeader* BlockAt(KWHeap& heap, int32_t x, int32_t y) const;

    uint32_t m_ViewType = kHeap;
    float m_Scroll = 0;
    uint32_t m_MemSize = 64;
    uint32_t m_HeapIndex = 0;
    uint32_t m_DrawScale = 1;
    uint32_t m_FileDisplay = 0, m_FileDisplayType = 0, m_SoundDisplay = 0;
    KWStringArray m_Labels;
    GrowableArray<KWWnd*> m_Windows{0, 4};

private:
    void DrawHeap();
    void DrawHistograms();
    void DrawItemEnv();
    void BuildFiles();
    // The labels and leaves of a geometry file's loaded sub-files under its section.
    void AddSubFileLabels(KWGeoFile* file, uint32_t section, int* counter);
    void RefreshWindows();
    void CollectWindows(KWWnd* window);
    void SetMemSize(uint32_t size);
    // Keeps a copy of the text among the labels and returns it.
    const char* Label(const char* text);
};

// The resource window the developer menu opens.
class PCResourceWnd : public ResourceWnd {};
